// PLACEHOLDER until the executable's icon resource is read: a weak default so that a
// real load_default_window_icon() (or a test's) takes its place without edits here.
// Delete this file when the real reader lands.
#include "config/icon.h"

namespace veluna {

__attribute__((weak)) Result<IconImage> load_default_window_icon() {
  return make_error("no icon resource reader on this system yet");
}

}  // namespace veluna
