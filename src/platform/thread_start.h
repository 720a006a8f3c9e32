// What thread.cc needs from each system: starting and waiting for a thread, and
// telling the process's first thread apart. Only thread.cc and its siblings use it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "base/result.h"

namespace veluna::thread_detail {

struct Start {
  std::function<void()> fn;
  std::string name;
};

// Runs on the new thread: records the name, then runs the work.
void run_start(Start& start);

// Starts a thread with `stack_bytes` of stack that calls run_start(start) after giving
// itself the name, and waits for it (a failed wait goes to thread_wait_failed).
[[nodiscard]] Status run_and_wait(std::size_t stack_bytes, Start& start);

// Whether the calling thread is the process's first thread.
bool is_main_thread();

}  // namespace veluna::thread_detail
