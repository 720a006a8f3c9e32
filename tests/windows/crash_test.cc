// A crash must be seen: a process that crashes ends with the exception's code, so
// that every test that checks a program's exit code sees it. The crashes come from
// win_crasher, a graphical program like the program itself.
// Usage: win_crash_test <win_crasher.exe>
#include <windows.h>

#include <string>

#include "check.h"
#include "program_support.h"

using namespace veluna::wintest;

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: win_crash_test <win_crasher.exe>\n");
    return 2;
  }
  const fs::path crasher = argv[1];
  for (const wchar_t* mode : {L"main", L"window", L"thread"}) {
    Started s = start(crasher, mode, crasher.parent_path());
    CHECK(s.ok);
    const auto code = wait_exit(s, kStartWaitMs);
    CHECK(code.has_value());
    if (code != std::optional<DWORD>(EXCEPTION_ACCESS_VIOLATION)) {
      std::fprintf(stderr, "%ls: exit code 0x%lx\n", mode,
                   static_cast<unsigned long>(code.value_or(0)));
      CHECK(!"the crash ended with the access violation's code");
    }
  }
  return finish("crash");
}
