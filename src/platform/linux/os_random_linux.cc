/*
 * Fills the whole span from the kernel's getrandom source, calling again after a short read or an
 * interruption until every byte is filled.
 */
#include <sys/random.h>

#include <cerrno>

#include "platform/os_error.h"
#include "platform/os_random.h"

namespace veluna {

Status os_random_bytes(std::span<unsigned char> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{"the system's random source failed: " + os_error_text(errno)};
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace veluna
