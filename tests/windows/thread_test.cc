// Threads with a chosen stack on Windows: the thread runs named and is waited for; a
// thread that cannot be started gives the system's own description of the error.
#include <windows.h>

#include <string>

#include "check.h"
#include "platform/thread.h"
#include "platform/windows/win_text.h"

using namespace veluna;

int wmain() {
  std::string name;
  DWORD worker = 0;
  Status started = thread_run_with_stack(
      CONTEXT_THREAD_STACK_BYTES,
      [&] {
        name = current_thread_name();
        worker = GetCurrentThreadId();
      },
      "veluna-context");
  CHECK(started.ok());
  CHECK_EQ(name, std::string("veluna-context"));
  CHECK(worker != 0 && worker != GetCurrentThreadId());

  // A reservation that no call can express: refused before anything runs, with the
  // system's message for the missing memory.
  bool ran = false;
  Status refused = thread_run_with_stack(std::size_t{1} << 62, [&] { ran = true; });
  CHECK(!refused.ok());
  CHECK(!ran);
  if (!refused.ok()) {
    const std::string& text = refused.error().text;
    std::printf("refused: %s\n", text.c_str());
    CHECK_EQ(text, win::system_message(ERROR_NOT_ENOUGH_MEMORY) + " (os error 8)");
    CHECK(win::system_message(ERROR_NOT_ENOUGH_MEMORY) != "Unknown error");
    CHECK(text.find("thread") == std::string::npos);
  }
  return wintest::finish("win_thread");
}
