// Threads on Linux (pthreads): plain system calls, so the portable library carries
// them here.
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/os_error.h"
#include "platform/thread.h"
#include "platform/thread_start.h"

namespace veluna {
namespace {

void* thread_proc(void* arg) {
  auto& start = *static_cast<thread_detail::Start*>(arg);
  if (!start.name.empty()) {
    // The kernel keeps at most 15 bytes of a thread name.
    std::string shown = start.name.substr(0, 15);
    pthread_setname_np(pthread_self(), shown.c_str());
  }
  thread_detail::run_start(start);
  return nullptr;
}

}  // namespace

Status thread_detail::run_and_wait(std::size_t stack_bytes, Start& start) {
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
}

bool thread_detail::is_main_thread() { return static_cast<pid_t>(syscall(SYS_gettid)) == getpid(); }

std::uint64_t current_thread_os_id() { return static_cast<std::uint64_t>(syscall(SYS_gettid)); }

}  // namespace veluna
