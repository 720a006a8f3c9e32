// Error messages on Linux: the C library's, in the locale's encoding, which is UTF-8
// wherever the program's texts are shown; anything else is repaired rather than passed on.
#include "base/utf8.h"
#include "platform/os_error.h"

namespace veluna {

std::string system_error_message(const std::error_code& ec) { return utf8_lossy(ec.message()); }

}  // namespace veluna
