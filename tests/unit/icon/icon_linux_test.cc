// The icon compiled into the Linux program decodes to a 32 × 32 RGBA picture with
// real alpha: transparent corners, an opaque body.
#include <gtest/gtest.h>

#include "config/icon.h"

namespace veluna {
namespace {

TEST(LinuxIcon, EmbeddedIconDecodesTo32x32WithAlpha) {
  Result<IconImage> icon = load_default_window_icon();
  ASSERT_TRUE(icon) << icon.error().text;
  ASSERT_EQ(icon->pixel_width, 32u);
  ASSERT_EQ(icon->pixel_height, 32u);
  ASSERT_EQ(icon->rgba.size(), 32u * 32u * 4u);
  auto px = [&](int x, int y) { return &icon->rgba[(y * 32 + x) * 4]; };
  EXPECT_EQ(px(0, 0)[3], 0);    // a rounded corner
  EXPECT_EQ(px(31, 31)[3], 0);
  EXPECT_EQ(px(4, 16)[3], 255);  // the teal body, red first: #17637d
  EXPECT_LT(px(4, 16)[0], px(4, 16)[2]);
  EXPECT_NEAR(px(4, 16)[0], 0x17, 2);
  EXPECT_NEAR(px(4, 16)[2], 0x7d, 2);
}

}  // namespace
}  // namespace veluna
