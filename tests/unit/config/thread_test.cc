/*
 * Exercises thread_run_with_stack, which runs a callable on a new named thread with a requested
 * stack size and waits for it to finish. Success is checked by the thread id, the thread name and
 * the stack size. Failure is checked three ways: an impossible stack, a start the system refuses
 * and a failed wait. On Linux the two pthread calls are wrapped so that a test can inject those
 * errors.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/os_error.h"
#include "platform/thread.h"

#ifdef __linux__
#include <pthread.h>

// The binary is linked with --wrap for both calls, so that a test can have the system
// refuse to start a thread, or fail the wait for one that has really ended.
namespace {
// Zero lets the real call's result through; any other value is returned in its place as the call's
// error number.
std::atomic<int> g_create_error{0};
std::atomic<int> g_join_error{0};
}  // namespace

extern "C" int __real_pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
extern "C" int __real_pthread_join(pthread_t, void**);

// An injected error returns before any thread is created, so the callable never runs.
extern "C" int __wrap_pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                                     void* (*start)(void*), void* arg) {
  if (int e = g_create_error.load()) return e;
  return __real_pthread_create(thread, attr, start, arg);
}

extern "C" int __wrap_pthread_join(pthread_t thread, void** result) {
  // The real join runs first, so the thread has ended before the injected error replaces the
  // result.
  int rc = __real_pthread_join(thread, result);
  if (int e = g_join_error.load()) return e;
  return rc;
}
#endif
#ifdef _WIN32
#include <windows.h>
#endif

namespace veluna {
namespace {

TEST(ThreadWithStack, RunsOnANamedThreadAndWaits) {
  std::uint64_t caller = current_thread_os_id();
  std::uint64_t worker = 0;
  std::string name;
  std::size_t stack = 0;
  Status s = thread_run_with_stack(
      CONTEXT_THREAD_STACK_BYTES,
      [&] {
        worker = current_thread_os_id();
        name = current_thread_name();
#ifdef __linux__
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
          pthread_attr_getstacksize(&attr, &stack);
          pthread_attr_destroy(&attr);
        }
#endif
#ifdef _WIN32
        // The whole reservation, of which only the used part is committed.
        ULONG_PTR low = 0, high = 0;
        GetCurrentThreadStackLimits(&low, &high);
        stack = static_cast<std::size_t>(high - low);
#endif
      },
      "veluna-context");
  ASSERT_TRUE(s.ok());
  EXPECT_NE(worker, 0u);
  EXPECT_NE(worker, caller);
  EXPECT_EQ(name, "veluna-context");
  // At least the requested size, since the system may round the stack up.
  EXPECT_GE(stack, CONTEXT_THREAD_STACK_BYTES);
}

TEST(ThreadWithStack, AnImpossibleStackIsAnErrorValue) {
  bool ran = false;
  // A stack of 2^62 bytes cannot be reserved, so the start fails and the callable never runs.
  Status s = thread_run_with_stack(std::size_t{1} << 62, [&] { ran = true; });
  ASSERT_FALSE(s.ok());
  EXPECT_FALSE(ran);
  // The system's description alone, as "<message> (os error <code>)".
  EXPECT_NE(s.error().text.find(" (os error "), std::string::npos) << s.error().text;
  EXPECT_EQ(s.error().text.find("thread"), std::string::npos) << s.error().text;
}

#ifdef __linux__
TEST(ThreadWithStack, AStartTheSystemRefusesGivesItsDescription) {
  bool ran = false;
  g_create_error = EAGAIN;
  Status s = thread_run_with_stack(
      CONTEXT_THREAD_STACK_BYTES, [&] { ran = true; }, "refused");
  // The flag is reset before the assertions, because an assertion returns early on failure and
  // would leave later thread starts refused.
  g_create_error = 0;
  ASSERT_FALSE(s.ok());
  EXPECT_FALSE(ran);
  EXPECT_EQ(s.error().text, os_error_text(EAGAIN));
  EXPECT_EQ(s.error().text, "Resource temporarily unavailable (os error 11)");
}

TEST(ThreadWithStackDeathTest, AFailedWaitEndsTheProcess) {
  // The threadsafe style re-runs the test binary for the death test, so the child starts from a
  // single thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // EDEADLK is 35 on Linux. Reaching the "returned" line would end with exit code 0, which the
  // death test counts as a failure.
  EXPECT_DEATH(
      {
        g_join_error = EDEADLK;
        (void)thread_run_with_stack(
            CONTEXT_THREAD_STACK_BYTES, [] {}, "veluna-context");
        std::fputs("returned\n", stderr);
        std::_Exit(0);
      },
      "failed to wait for the thread 'veluna-context': Resource deadlock avoided \\(os error "
      "35\\)");
}
#endif

}  // namespace
}  // namespace veluna
