// The default window icon of test programs without the program's resources: none.
// (A weak default is not reliably overridden in PE objects, so this one is strong.)
#include "config/icon.h"

namespace veluna {

Result<IconImage> load_default_window_icon() {
  return make_error("no icon reader linked into this program");
}

}  // namespace veluna
