/*
 * Tests parse_version, to_string and compare_precedence against semantic-versioning rules.
 * Accepted text splits into three unsigned 64-bit numbers plus dot-separated pre-release and build
 * identifiers, and it prints back byte for byte. Malformed text is refused with a nonempty
 * message. Precedence is checked over every pair of an ordered list, and build metadata is ignored
 * by precedence but not by equality.
 */
#include "base/semver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veluna {
namespace {

// Leading zeros stay legal in non-numeric identifiers ('0A') and in build metadata ('001'), and
// to_string must keep them. The largest major is UINT64_MAX; one more appears among the rejected
// cases.
TEST(Semver, ParsesAndPrintsCanonically) {
  struct Case {
    const char* text;
    std::uint64_t major, minor, patch;
    std::vector<std::string> pre, build;
  } const cases[] = {
      {"0.0.0", 0, 0, 0, {}, {}},
      {"1.2.3", 1, 2, 3, {}, {}},
      {"10.20.30", 10, 20, 30, {}, {}},
      {"1.0.0-alpha", 1, 0, 0, {"alpha"}, {}},
      {"1.0.0-alpha.1", 1, 0, 0, {"alpha", "1"}, {}},
      {"1.0.0-0.3.7", 1, 0, 0, {"0", "3", "7"}, {}},
      {"1.0.0-x.7.z.92", 1, 0, 0, {"x", "7", "z", "92"}, {}},
      {"1.0.0-x-y-z.--", 1, 0, 0, {"x-y-z", "--"}, {}},
      {"1.0.0-alpha+001", 1, 0, 0, {"alpha"}, {"001"}},
      {"1.0.0+20130313144700", 1, 0, 0, {}, {"20130313144700"}},
      {"1.0.0-beta+exp.sha.5114f85", 1, 0, 0, {"beta"}, {"exp", "sha", "5114f85"}},
      {"1.0.0+21AF26D3----117B344092BD", 1, 0, 0, {}, {"21AF26D3----117B344092BD"}},
      {"1.0.0-0A.is.legal", 1, 0, 0, {"0A", "is", "legal"}, {}},
      {"18446744073709551615.0.0", UINT64_MAX, 0, 0, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto v = parse_version(c.text);
    ASSERT_TRUE(v.ok()) << v.error().text;
    EXPECT_EQ(v->major, c.major);
    EXPECT_EQ(v->minor, c.minor);
    EXPECT_EQ(v->patch, c.patch);
    EXPECT_EQ(v->pre, c.pre);
    EXPECT_EQ(v->build, c.build);
    EXPECT_EQ(v->to_string(), c.text);
  }
}

// Rejected are a 'v' prefix, surrounding spaces, leading zeros in numeric core or pre-release
// parts, empty or dangling identifiers, '_' or non-ASCII characters, a second '+', and numbers
// past 64 bits.
TEST(Semver, RejectsMalformedText) {
  const char* const cases[] = {
      "",
      "1",
      "1.2",
      "1.2.3.4",
      "v1.2.3",
      "V1.2.3",
      " 1.2.3",
      "1.2.3 ",
      "01.2.3",
      "1.02.3",
      "1.2.03",
      "1.2.3-01",
      "1.2.3-alpha.01",
      "1.2.3-",
      "1.2.3+",
      "1.2.3-+b",
      "1.2.3-a..b",
      "1.2.3+a..b",
      "1.2.3-a.",
      "1.2.3+a.",
      "1.2.3-a_b",
      "1.2.3+a+b",
      "1.2.3-é",
      "-1.2.3",
      "1.-2.3",
      "+1.2.3",
      "1..3",
      ".1.2.3",
      "1.2.",
      "a.b.c",
      "1.2.3a",
      "18446744073709551616.0.0",
      "1.99999999999999999999999.0",
      "1.2.3\n",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    const auto v = parse_version(text);
    // The streamed to_string() is evaluated only when the assertion fails, that is when v holds a
    // value.
    ASSERT_FALSE(v.ok()) << v->to_string();
    EXPECT_FALSE(v.error().text.empty());
  }
  // An embedded NUL byte is not part of any identifier.
  EXPECT_FALSE(parse_version(std::string_view("1.2.3\0", 6)).ok());
  // The same holds for a NUL inside a pre-release identifier. Each view's length includes the NUL,
  // so the text is not cut off there as a C string would be.
  EXPECT_FALSE(parse_version(std::string_view("1.2.3-a\0", 8)).ok());
}

// Every pair (i, j) of the list is compared, expecting the sign of i minus j. For example,
// '1.0.0-2' at index 3 against '1.0.0-10' at index 4 must give -1, a numeric comparison. A
// pre-release number too big for 64 bits still parses and sorts after 10 but before any
// alphanumeric identifier. Every pre-release sorts before its release.
TEST(Semver, PrecedenceFollowsTheOrderOfReleases) {
  const char* const ordered[] = {
      "0.9.9",       "1.0.0-0",       "1.0.0-1",
      "1.0.0-2",     "1.0.0-10",      "1.0.0-18446744073709551616",
      "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
      "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
      "1.0.0-rc.1",  "1.0.0",         "1.0.1",
      "1.1.0",       "1.10.0",        "2.0.0",
      "2.1.0",       "2.1.1",         "10.0.0",
  };
  // The 21 versions give 441 comparisons; the 21 self-comparisons expect 0.
  const std::size_t n = std::size(ordered);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      SCOPED_TRACE(std::string(ordered[i]) + " vs " + ordered[j]);
      const auto a = parse_version(ordered[i]);
      const auto b = parse_version(ordered[j]);
      ASSERT_TRUE(a.ok() && b.ok());
      const int expected = i < j ? -1 : (i > j ? 1 : 0);
      EXPECT_EQ(compare_precedence(*a, *b), expected);
    }
  }
}

TEST(Semver, BuildMetadataDoesNotAffectPrecedence) {
  const auto a = parse_version("1.0.0+a");
  const auto b = parse_version("1.0.0+b.2");
  const auto c = parse_version("1.0.0-rc.1+zzz");
  const auto d = parse_version("1.0.0-rc.1");
  ASSERT_TRUE(a.ok() && b.ok() && c.ok() && d.ok());
  EXPECT_EQ(compare_precedence(*a, *b), 0);
  EXPECT_EQ(compare_precedence(*c, *d), 0);
  EXPECT_FALSE(*a == *b);  // equality still sees the whole value
  // A pre-release still sorts before its release: 1.0.0-rc.1 against 1.0.0 gives -1, with build
  // data on either side.
  EXPECT_EQ(compare_precedence(*c, *a), -1);
}

}  // namespace
}  // namespace veluna
