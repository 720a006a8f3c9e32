#include "platform/thread.h"

#include <cerrno>
#include <memory>

#include "platform/fail_fast.h"
#include "platform/os_error.h"

#ifdef _WIN32
#include <process.h>
#include <windows.h>

#include "platform/windows/win_text.h"
#else
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace veluna {

namespace {

thread_local std::string t_name;

struct Start {
  std::function<void()> fn;
  std::string name;
};

void run_start(Start& start) {
  t_name = start.name;
  start.fn();
}

#ifdef _WIN32

unsigned __stdcall thread_proc(void* arg) {
  Start& start = *static_cast<Start*>(arg);
  if (!start.name.empty()) {
    // Best effort: the description is what debuggers show.
    int n = MultiByteToWideChar(CP_UTF8, 0, start.name.data(), static_cast<int>(start.name.size()),
                                nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, start.name.data(), static_cast<int>(start.name.size()),
                        wide.data(), n);
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    if (HMODULE k32 = GetModuleHandleW(L"kernel32.dll")) {
      auto set = reinterpret_cast<SetDescription>(
          reinterpret_cast<void*>(GetProcAddress(k32, "SetThreadDescription")));
      if (set) set(GetCurrentThread(), wide.c_str());
    }
  }
  run_start(start);
  return 0;
}

DWORD g_main_thread_id = GetCurrentThreadId();  // static init runs on the first thread

#else

void* thread_proc(void* arg) {
  Start& start = *static_cast<Start*>(arg);
  if (!start.name.empty()) {
    // The kernel keeps at most 15 bytes of a thread name.
    std::string shown = start.name.substr(0, 15);
    pthread_setname_np(pthread_self(), shown.c_str());
  }
  run_start(start);
  return nullptr;
}

#endif

}  // namespace

void thread_wait_failed(std::string_view name, std::string_view description) noexcept {
  write_stderr_raw("failed to wait for the thread '");
  write_stderr_raw(name.empty() ? std::string_view("<unnamed>") : name);
  write_stderr_raw("': ");
  write_stderr_raw(description);
  write_stderr_raw("\n");
  fail_fast_exit();
}

Status thread_run_with_stack(std::size_t stack_bytes, std::function<void()> fn,
                             std::string_view name) {
  Start start{std::move(fn), std::string(name)};
#ifdef _WIN32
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
#else
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return make_error(os_error_text(rc));
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attr, &thread_proc, &start);
  pthread_attr_destroy(&attr);
  if (rc != 0) return make_error(os_error_text(rc));
  if (int joined = pthread_join(thread, nullptr); joined != 0)
    thread_wait_failed(start.name, os_error_text(joined));
  return {};
#endif
}

std::string current_thread_name() {
  if (!t_name.empty()) return t_name;
#ifdef _WIN32
  if (GetCurrentThreadId() == g_main_thread_id) return "main";
#else
  if (static_cast<pid_t>(syscall(SYS_gettid)) == getpid()) return "main";
#endif
  return "<unnamed>";
}

std::uint64_t current_thread_os_id() {
#ifdef _WIN32
  return GetCurrentThreadId();
#else
  return static_cast<std::uint64_t>(syscall(SYS_gettid));
#endif
}

}  // namespace veluna
