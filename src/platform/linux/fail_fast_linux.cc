// The last-resort exits on Linux: plain system calls, so the portable library carries
// them here.
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "platform/fail_fast.h"

namespace veluna {

void write_stderr_raw(std::string_view text) noexcept {
  while (!text.empty()) {
    ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

void fail_fast_exit() noexcept {
  std::signal(SIGABRT, SIG_DFL);
  std::abort();
}

}  // namespace veluna
