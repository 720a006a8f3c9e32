/*
 * Runs work on a named thread with a chosen stack size: thread_run_with_stack packs the work and
 * name into a Start for the system's run_and_wait, whose thread calls run_start to store the name
 * thread-locally, where current_thread_name reads it back.
 */
#include "platform/thread.h"

#include "platform/fail_fast.h"
#include "platform/thread_start.h"

namespace veluna {

namespace {
// Empty on any thread that run_start did not set, so current_thread_name falls back to "main" or
// "<unnamed>".
thread_local std::string t_name;
}  // namespace

void thread_detail::run_start(Start& start) {
  t_name = start.name;
  start.fn();
}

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
  thread_detail::Start start{std::move(fn), std::string(name)};
  return thread_detail::run_and_wait(stack_bytes, start);
}

std::string current_thread_name() {
  if (!t_name.empty()) return t_name;
  if (thread_detail::is_main_thread()) return "main";
  return "<unnamed>";
}

}  // namespace veluna
