/*
 * Fills the caller's buffer from the system-preferred random generator and stops at the first
 * failure; an empty span succeeds without any call.
 */
#include <windows.h>
// After windows.h:
#include <bcrypt.h>

#include <algorithm>
#include <climits>
#include <cstdio>

#include "platform/os_random.h"

namespace veluna {

Status os_random_bytes(std::span<unsigned char> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    // BCryptGenRandom takes a ULONG length, so a larger span is filled in chunks of at most
    // ULONG_MAX bytes.
    const ULONG n = static_cast<ULONG>(std::min<std::size_t>(out.size() - done, ULONG_MAX));
    const NTSTATUS status =
        BCryptGenRandom(nullptr, out.data() + done, n, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    // A negative NTSTATUS means failure, and the status is put into the message as at least eight
    // hex digits.
    if (status < 0) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(status));
      return Error{std::string("the system's random source failed (") + hex + ")"};
    }
    done += n;
  }
  return {};
}

}  // namespace veluna
