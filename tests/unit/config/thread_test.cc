#include <gtest/gtest.h>

#include "platform/thread.h"

#ifdef __linux__
#include <pthread.h>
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
  EXPECT_GE(stack, CONTEXT_THREAD_STACK_BYTES);
}

TEST(ThreadWithStack, AnImpossibleStackIsAnErrorValue) {
  bool ran = false;
  Status s = thread_run_with_stack(std::size_t{1} << 62, [&] { ran = true; });
  EXPECT_FALSE(s.ok());
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace veluna
