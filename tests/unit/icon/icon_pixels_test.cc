#include "config/icon_pixels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace veluna {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(IconPixels, RequestSizeFallsBackTo32) {
  struct Case { std::int32_t system, want; };
  for (auto c : {Case{32, 32}, Case{48, 48}, Case{1, 1}, Case{0, 32}, Case{-1, 32},
                 Case{std::numeric_limits<std::int32_t>::min(), 32}}) {
    EXPECT_EQ(icon_request_size(c.system), c.want) << c.system;
  }
}

TEST(IconPixels, BufferBytesAndOverflowGuard) {
  EXPECT_EQ(icon_buffer_bytes(32, 32), std::optional<std::size_t>(4096));
  EXPECT_EQ(icon_buffer_bytes(256, 48), std::optional<std::size_t>(256 * 48 * 4));
  EXPECT_EQ(icon_buffer_bytes(0, 7), std::optional<std::size_t>(0));
  const auto max = static_cast<std::int64_t>(std::numeric_limits<std::size_t>::max() / 4);
  EXPECT_EQ(icon_buffer_bytes(max, 1), std::optional<std::size_t>(static_cast<std::size_t>(max) * 4));
  EXPECT_EQ(icon_buffer_bytes(max + 1, 1), std::nullopt);  // × 4 overflows
  EXPECT_EQ(icon_buffer_bytes(std::numeric_limits<std::int64_t>::max(), 3), std::nullopt);  // w × h overflows
  EXPECT_EQ(icon_buffer_bytes(-1, 32), std::nullopt);
  EXPECT_EQ(icon_buffer_bytes(32, -1), std::nullopt);
}

TEST(IconPixels, AlphaTestLooksAtWholePixelsOnly) {
  struct Case { Bytes pixels; bool has_alpha; };
  const Case cases[] = {
      {{}, false},
      {{9, 9, 9, 0, 9, 9, 9, 0}, false},
      {{0, 0, 0, 0, 0, 0, 0, 1}, true},
      {{0, 0, 0, 255}, true},
      {{0, 0, 0, 0, 0, 0, 7}, false},  // the 7 sits in a partial pixel
  };
  for (const auto& c : cases) EXPECT_EQ(icon_has_alpha(c.pixels), c.has_alpha);
}

TEST(IconPixels, MaskGivesAlpha) {
  struct Case { Bytes colour, mask, want; };
  const Case cases[] = {
      // Black mask pixel: opaque; any other first byte: transparent. Only the first
      // byte of the mask pixel counts.
      {{1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0},
       {0, 9, 9, 9, 255, 255, 255, 255, 1, 0, 0, 0},
       {1, 2, 3, 255, 4, 5, 6, 0, 7, 8, 9, 0}},
      // A short mask changes only the pixels it covers.
      {{1, 2, 3, 0, 4, 5, 6, 0}, {0, 0, 0, 0}, {1, 2, 3, 255, 4, 5, 6, 0}},
      // A partial mask pixel does not count.
      {{1, 2, 3, 0, 4, 5, 6, 0}, {0, 0, 0, 0, 0, 0}, {1, 2, 3, 255, 4, 5, 6, 0}},
      // A longer mask stops at the colour's end.
      {{1, 2, 3, 0}, {255, 0, 0, 0, 0, 0, 0, 0}, {1, 2, 3, 0}},
      {{1, 2, 3, 77}, {}, {1, 2, 3, 77}},
  };
  for (const auto& c : cases) {
    Bytes colour = c.colour;
    icon_apply_mask_alpha(colour, c.mask);
    EXPECT_EQ(colour, c.want);
  }
}

TEST(IconPixels, KeptAlphaAndChannelSwap) {
  // The reader keeps a picture's own alpha (zeros included) once one byte is set, and
  // turns blue, green, red, alpha into red, green, blue, alpha.
  Bytes bgra = {10, 20, 30, 0, 40, 50, 60, 128, 70, 80, 90, 255, 1, 2};
  ASSERT_TRUE(icon_has_alpha(bgra));
  icon_swap_red_blue(bgra);
  EXPECT_EQ(bgra, (Bytes{30, 20, 10, 0, 60, 50, 40, 128, 90, 80, 70, 255, 1, 2}));
}

TEST(IconPixels, Texts) {
  EXPECT_EQ(icon_short_copy_text(3, 32), "GetDIBits copied 3 of 32 scan lines");
  EXPECT_EQ(MONOCHROME_ICON_TEXT, "monochrome icons are not supported");
}

}  // namespace
}  // namespace veluna
