// PLACEHOLDER until the executable's icon resource is read: a weak default (on ELF) so
// that a real load_default_window_icon() (or a test's) takes its place without edits
// here. Delete this file when the real reader lands.
#include "config/icon.h"

namespace veluna {

#if defined(__ELF__)
#define VELUNA_REPLACEABLE __attribute__((weak))
#else
#define VELUNA_REPLACEABLE
#endif

VELUNA_REPLACEABLE Result<IconImage> load_default_window_icon() {
  return make_error("no icon resource reader on this system yet");
}

}  // namespace veluna
