/*
 * Checks the UTF-8 helpers against a table of byte strings. Each case says whether the bytes are
 * valid, gives the text with each invalid piece replaced, and gives the decoded code points.
 * Re-encoding those code points must give the repaired text back. A second table sends UTF-16
 * units through the lossy and the strict converter, and the strict one must give nothing when a
 * surrogate is unpaired. decode_utf8_at is checked on its own for how many bytes it takes at an
 * offset.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace veluna {
namespace {

using namespace std::string_literals;

// Each case's expected repaired text has one copy of R per replaced piece, so counting the R
// copies gives the number of replacements that case expects.
const std::string R = "\xEF\xBF\xBD";  // U+FFFD

// One row drives all four checks in ValidatesRepairsAndDecodes. lossy and code_points must
// describe the same text, because the test re-encodes code_points and compares the result with
// lossy.
struct Utf8Case {
  const char* name;
  std::string bytes;
  bool valid;
  std::string lossy;
  std::u32string code_points;
};

// Lets gtest name a failing case by its name instead of dumping its raw bytes.
void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.name; }

class Utf8Table : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Table, ValidatesRepairsAndDecodes) {
  const Utf8Case& c = GetParam();
  EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
  EXPECT_EQ(utf8_lossy(c.bytes), c.lossy);
  EXPECT_EQ(utf8_to_code_points_lossy(c.bytes), c.code_points);
  // Writing the decoded code points back gives the repaired text.
  std::string written;
  // Encoding each decoded code point in turn must reproduce lossy byte for byte, replacement
  // characters included, so decoding and repair cannot disagree.
  for (char32_t cp : c.code_points) append_utf8(written, cp);
  EXPECT_EQ(written, c.lossy);
}

// One U+FFFD per maximal invalid prefix: a lead byte with the continuation bytes
// that could still have completed it.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Table,
    ::testing::Values(
        Utf8Case{"empty", "", true, "", U""},
        Utf8Case{"ascii_with_nul", "a\0b"s, true, "a\0b"s, U"a\0b"s},
        Utf8Case{"mixed", "abc \xEA\xB0\x80 \xF0\x9F\x98\x80", true,
                 "abc \xEA\xB0\x80 \xF0\x9F\x98\x80", U"abc \uAC00 \U0001F600"},
        Utf8Case{"boundaries_low", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80", true,
                 "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80", U"\x7F\x80\u07FF\u0800"},
        Utf8Case{"boundaries_high", "\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", true,
                 "\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", U"\uFFFF\U00010000\U0010FFFF"},
        Utf8Case{"around_surrogates", "\xED\x9F\xBF\xEE\x80\x80", true, "\xED\x9F\xBF\xEE\x80\x80",
                 U"\uD7FF\uE000"},
        Utf8Case{"truncated_at_end", "\xF0\x9F\x98", false, R, U"\uFFFD"},
        Utf8Case{"truncated_before_ascii",
                 "\xE2\x82"
                 "a",
                 false, R + "a", U"\uFFFDa"},
        Utf8Case{"overlong_two", "\xC0\xAF", false, R + R, U"\uFFFD\uFFFD"},
        Utf8Case{"overlong_three", "\xE0\x80\xAF", false, R + R + R, U"\uFFFD\uFFFD\uFFFD"},
        Utf8Case{"overlong_four", "\xF0\x8F\xBF\xBF", false, R + R + R + R,
                 U"\uFFFD\uFFFD\uFFFD\uFFFD"},
        Utf8Case{"surrogate", "\xED\xA0\x80", false, R + R + R, U"\uFFFD\uFFFD\uFFFD"},
        Utf8Case{"past_10ffff", "\xF4\x90\x80\x80", false, R + R + R + R,
                 U"\uFFFD\uFFFD\uFFFD\uFFFD"},
        Utf8Case{"lead_f5", "\xF5\x80", false, R + R, U"\uFFFD\uFFFD"},
        Utf8Case{"byte_ff",
                 "a\xFF"
                 "b",
                 false, "a" + R + "b", U"a\uFFFDb"},
        Utf8Case{"stray_continuation", "\x80\xBF", false, R + R, U"\uFFFD\uFFFD"},
        Utf8Case{"broken_third_byte", "\xF0\x9F\x41", false, R + "A", U"\uFFFDA"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Utf8DecodeAt, GivesTheLengthTakenAtAnOffset) {
  const std::string s = "a\xEA\xB0\x80\xF0\x9F\x98";
  const Utf8Step hangul = decode_utf8_at(s, 1);
  EXPECT_TRUE(hangul.valid);
  EXPECT_EQ(hangul.code_point, U'\uAC00');
  EXPECT_EQ(hangul.length, 3u);
  // The step at offset 4 is invalid but still covers all three remaining bytes, so a caller that
  // advances by length lands at the end of s instead of reading the cut run again byte by byte.
  const Utf8Step cut = decode_utf8_at(s, 4);
  EXPECT_FALSE(cut.valid);
  EXPECT_EQ(cut.code_point, kReplacementCharacter);
  EXPECT_EQ(cut.length, 3u);
}

// strict_ok false means the strict conversion must give std::nullopt. The lossy call must always
// give lossy, and so must the strict call when strict_ok is true.
struct Utf16Case {
  const char* name;
  std::u16string units;
  std::string lossy;
  bool strict_ok;
};

void PrintTo(const Utf16Case& c, std::ostream* os) { *os << c.name; }

class Utf16Table : public ::testing::TestWithParam<Utf16Case> {};

TEST_P(Utf16Table, PairsSurrogatesAndReplacesUnpairedOnes) {
  const Utf16Case& c = GetParam();
  // As the expectations show, true asks for lossy conversion and false for strict conversion.
  EXPECT_EQ(utf16_to_utf8(std::u16string_view(c.units), true), c.lossy);
  const auto strict = utf16_to_utf8(std::u16string_view(c.units), false);
  if (c.strict_ok) {
    EXPECT_EQ(strict, c.lossy);
  } else {
    EXPECT_EQ(strict, std::nullopt);
  }
}

// Each unpaired surrogate turns into one R and makes strict conversion fail: a high unit at the
// end, a high unit before a non-surrogate, a low unit alone, or a low unit before a high one.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf16Table,
    ::testing::Values(Utf16Case{"empty", u"", "", true},
                      Utf16Case{"bmp", u"a\u00E9\uAC00\uFFFF", "a\xC3\xA9\xEA\xB0\x80\xEF\xBF\xBF",
                                true},
                      Utf16Case{"pair", u"\U0001F600", "\xF0\x9F\x98\x80", true},
                      Utf16Case{"high_at_end", u"a"s + char16_t(0xD83D), "a" + R, false},
                      Utf16Case{"lone_low", std::u16string{0xDE00, u'b'}, R + "b", false},
                      Utf16Case{"high_then_letter", std::u16string{0xD83D, u'b'}, R + "b", false},
                      Utf16Case{"reversed_pair", std::u16string{0xDE00, 0xD83D}, R + R, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace veluna
