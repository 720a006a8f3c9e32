// The last-resort exits on Windows.
#include <windows.h>

#include "platform/fail_fast.h"

namespace veluna {

void write_stderr_raw(std::string_view text) noexcept {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(err, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

void fail_fast_exit() noexcept {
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
}

}  // namespace veluna
