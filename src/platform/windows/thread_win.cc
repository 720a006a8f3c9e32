// Threads on Windows: _beginthreadex, so that the C library's per-thread state is set
// up, with the stack size as a reservation.
#include <process.h>
#include <windows.h>

#include <cerrno>

#include "platform/os_error.h"
#include "platform/thread.h"
#include "platform/thread_start.h"
#include "platform/windows/win_text.h"

namespace veluna {
namespace {

unsigned __stdcall thread_proc(void* arg) {
  auto& start = *static_cast<thread_detail::Start*>(arg);
  if (!start.name.empty()) {
    // Best effort: the description is what debuggers show.
    const std::wstring wide = win::widen(start.name);
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    if (HMODULE k32 = GetModuleHandleW(L"kernel32.dll")) {
      auto set = reinterpret_cast<SetDescription>(
          reinterpret_cast<void*>(GetProcAddress(k32, "SetThreadDescription")));
      if (set) set(GetCurrentThread(), wide.c_str());
    }
  }
  thread_detail::run_start(start);
  return 0;
}

const DWORD g_main_thread_id = GetCurrentThreadId();  // static init runs on the first thread

}  // namespace

Status thread_detail::run_and_wait(std::size_t stack_bytes, Start& start) {
  // A reservation beyond what the call can express could never be made.
  if (stack_bytes > 0xFFFFFFFFu) return make_error(win::os_error_text(ERROR_NOT_ENOUGH_MEMORY));
  unsigned id = 0;
  SetLastError(ERROR_SUCCESS);
  errno = 0;
  uintptr_t handle = _beginthreadex(nullptr, static_cast<unsigned>(stack_bytes), &thread_proc,
                                    &start, STACK_SIZE_PARAM_IS_A_RESERVATION, &id);
  if (handle == 0) {
    // The system's code when the system refused; the C library's when it refused first.
    const DWORD code = GetLastError();
    if (code != ERROR_SUCCESS || errno == 0) return make_error(win::os_error_text(code));
    return make_error(os_error_text(errno));
  }
  if (WaitForSingleObject(reinterpret_cast<HANDLE>(handle), INFINITE) != WAIT_OBJECT_0)
    thread_wait_failed(start.name, win::last_error_text());
  CloseHandle(reinterpret_cast<HANDLE>(handle));
  return {};
}

bool thread_detail::is_main_thread() { return GetCurrentThreadId() == g_main_thread_id; }

std::uint64_t current_thread_os_id() { return GetCurrentThreadId(); }

}  // namespace veluna
