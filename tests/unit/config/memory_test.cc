// The default window icon is supplied here, so this binary sees both an icon that
// reaches the context and one whose pixel buffer the heap refuses.
#include <gtest/gtest.h>

#include <csignal>
#include <new>

#include "config/alloc_guard.h"
#include "config/context.h"

namespace veluna {

namespace {
bool g_huge_icon = false;
}  // namespace

Result<IconImage> load_default_window_icon() {
  IconImage icon;
  icon.pixel_width = g_huge_icon ? (1u << 23) : 2;
  icon.pixel_height = g_huge_icon ? (1u << 23) : 2;
  icon.rgba.resize(std::size_t{icon.pixel_width} * icon.pixel_height * 4, 0x7f);
  return icon;
}

namespace {

TEST(ContextIcon, TheIconReachesTheContext) {
  g_huge_icon = false;
  Result<AppContext> r = create_app_context();
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(r->default_window_icon.has_value());
  EXPECT_EQ(r->default_window_icon->pixel_width, 2u);
  EXPECT_EQ(r->default_window_icon->rgba.size(), 16u);
}

#ifndef _WIN32
TEST(ContextMemory, RefusedRequestEndsTheProcessFailFast) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // 2^23 x 2^23 pixels x 4 bytes = 2^48 bytes: more than the address space holds.
  EXPECT_EXIT(
      {
        g_huge_icon = true;
        Result<AppContext> r = create_app_context();
        if (!r.ok()) exit_after_context_failure(r.error());
        std::_Exit(0);
      },
      testing::KilledBySignal(SIGABRT), "^memory allocation of 281474976710656 bytes failed\n$");
}
#endif

// A direct call, which the compiler may not elide as it may a new-expression.
void request_huge_block() {
  void* volatile p = ::operator new (std::size_t{1} << 48);
  ::operator delete(p);
}

TEST(ContextMemory, OutsideTheBuildARefusalStillThrows) {
  EXPECT_THROW(request_huge_block(), std::bad_alloc);
  { FailFastOnRefusedMemory guard; }
  EXPECT_THROW(request_huge_block(), std::bad_alloc);
}

}  // namespace
}  // namespace veluna
