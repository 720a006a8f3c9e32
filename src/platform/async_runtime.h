// The asynchronous run time: a pool of task threads and a blocking pool for
// closures that wait (a native dialog, for example). Both are created at first
// use and grow on demand; idle threads end after a while.
//
// A task that waits for a blocking closure holds its own task thread meanwhile;
// the task pool grows instead of queueing, so a waiting task never holds up
// another one, and the blocking closure itself never runs on a task thread.
#pragma once

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

#include "base/result.h"

namespace veluna {

// Starts `task` on a thread of the task pool and returns at once; nothing waits
// for it. Error: no thread could be started, and the task does not run.
[[nodiscard]] Status runtime_spawn_task(std::function<void()> task);

// Starts `job` on a thread of the blocking pool. Error: no thread could be started.
[[nodiscard]] Status runtime_submit_blocking(std::function<void()> job);

// The error when a blocking closure ended with a fatal error or was dropped unrun.
inline constexpr const char* BLOCKING_CLOSURE_FAILED = "the blocking closure did not finish";

// Runs `fn` on a thread of the blocking pool and waits for its result. Errors: no
// thread could be started for it, or it ended with a fatal error (an exception).
template <class F>
[[nodiscard]] auto runtime_run_blocking(F fn) -> Result<std::invoke_result_t<F&>> {
  using R = std::invoke_result_t<F&>;
  static_assert(!std::is_void_v<R>, "a blocking closure answers a value");
  auto slot = std::make_shared<std::promise<Result<R>>>();
  auto answer = slot->get_future();
  Status started = runtime_submit_blocking([slot, fn = std::move(fn)]() mutable {
    try {
      slot->set_value(Result<R>(fn()));
    } catch (...) {
      slot->set_value(Result<R>(Error{BLOCKING_CLOSURE_FAILED}));
    }
  });
  if (!started) return std::move(started).error();
  try {
    return answer.get();
  } catch (const std::future_error&) {  // dropped without running
    return Error{BLOCKING_CLOSURE_FAILED};
  }
}

}  // namespace veluna
