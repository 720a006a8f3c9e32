// The default window icon when no system reader is linked: programs that build the
// context without a platform backend (developer tools, unit tests) get none. The
// backends' readers (src/platform/linux/icon_gtk.cc, src/platform/windows/icon_win.cc)
// take the place of this weak default; the Windows build leaves this file out.
#include "config/icon.h"

namespace veluna {

__attribute__((weak)) Result<IconImage> load_default_window_icon() {
  return make_error("no icon reader linked into this program");
}

}  // namespace veluna
