#include "platform/fail_fast.h"

#include <charconv>
#include <csignal>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace veluna {

void write_stderr_raw(std::string_view text) noexcept {
#ifdef _WIN32
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(err, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
#else
  while (!text.empty()) {
    ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
#endif
}

void fail_fast_exit() noexcept {
#ifdef _WIN32
#if defined(_MSC_VER)
  __fastfail(FAST_FAIL_FATAL_APP_EXIT);
#else
  // What __fastfail compiles to on x86-64: interrupt 0x29 with the code in ecx.
  __asm__ __volatile__("int $0x29" : : "c"(FAST_FAIL_FATAL_APP_EXIT) : "memory");
#endif
  // Not reached; should the interrupt ever return, end the same way regardless.
  TerminateProcess(GetCurrentProcess(), 0xC0000409u);
  for (;;) {
  }
#else
  std::signal(SIGABRT, SIG_DFL);
  std::abort();
#endif
}

void fail_fast_out_of_memory(std::size_t size) noexcept {
  char line[64] = "memory allocation of ";
  constexpr std::size_t prefix = sizeof("memory allocation of ") - 1;
  auto [end, ec] = std::to_chars(line + prefix, line + sizeof(line), size);
  (void)ec;  // 20 digits always fit
  std::string_view head(line, static_cast<std::size_t>(end - line));
  write_stderr_raw(head);
  write_stderr_raw(" bytes failed\n");
  fail_fast_exit();
}

}  // namespace veluna
