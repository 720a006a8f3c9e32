/*
 * Tests the two entry points of the async runtime: runtime_run_blocking, which runs a closure off
 * the calling thread and hands back its value or an error, and runtime_spawn_task, which starts a
 * task and returns without waiting for it. The last test nests them, with each spawned task
 * blocking on its own closure.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/async_runtime.h"

namespace veluna {
namespace {

TEST(AsyncRuntime, BlockingClosureRunsOnAnotherThreadAndAnswers) {
  const auto caller = std::this_thread::get_id();
  // The closure compares its own thread id with the caller's, so a true answer shows it did not
  // run inline.
  auto answer = runtime_run_blocking([caller] { return std::this_thread::get_id() != caller; });
  ASSERT_TRUE(answer.ok()) << answer.error().text;
  EXPECT_TRUE(answer.value());
}

TEST(AsyncRuntime, FatalErrorOfBlockingClosureIsAnErrorValue) {
  // The thrown message "boom" is not passed on; the caller gets only the fixed
  // BLOCKING_CLOSURE_FAILED text.
  auto answer = runtime_run_blocking([]() -> int { throw std::runtime_error("boom"); });
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().text, BLOCKING_CLOSURE_FAILED);
}

TEST(AsyncRuntime, SpawnedTaskRunsWithoutBeingWaitedFor) {
  std::mutex m;
  std::condition_variable cv;
  bool release = false, done = false;
  ASSERT_TRUE(runtime_spawn_task([&] {
                std::unique_lock lock(m);
                // The task parks here until the test sets release, so done cannot turn true before
                // the check below.
                cv.wait(lock, [&] { return release; });
                done = true;
                cv.notify_all();
              }).ok());
  // Spawning returned while the task still waits.
  std::unique_lock lock(m);
  EXPECT_FALSE(done);
  release = true;
  cv.notify_all();
  cv.wait(lock, [&] { return done; });
}

TEST(AsyncRuntime, WaitingTasksDoNotHoldUpOthers) {
  // More tasks than any fixed pool would hold, each waiting on a blocking closure that
  // only finishes once all of them have started.
  constexpr int kTasks = 40;
  std::mutex m;
  std::condition_variable cv;
  int started = 0, finished = 0;
  for (int i = 0; i < kTasks; ++i) {
    ASSERT_TRUE(runtime_spawn_task([&] {
                  auto r = runtime_run_blocking([&] {
                    std::unique_lock lock(m);
                    ++started;
                    cv.notify_all();
                    // Every closure keeps its thread here until the fortieth has started, so the
                    // test only finishes if all 40 closures are running at the same time.
                    cv.wait(lock, [&] { return started == kTasks; });
                    return 1;
                  });
                  std::lock_guard lock(m);
                  // A failed closure adds 0, so the wait below would never end rather than pass
                  // with fewer.
                  finished += r.ok() ? r.value() : 0;
                  cv.notify_all();
                }).ok());
  }
  std::unique_lock lock(m);
  cv.wait(lock, [&] { return finished == kTasks; });
  EXPECT_EQ(finished, kTasks);
}

}  // namespace
}  // namespace veluna
