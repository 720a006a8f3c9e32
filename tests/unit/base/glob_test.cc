/*
 * Checks GlobPattern against a table and two edge tests. The table pins the dialect:
 * case-sensitive whole-label matching, '?' and '*' that stop at '/', and '**' that crosses it.
 * Bracket classes take '!' negation and ranges, and nothing escapes, so a backslash and signs like
 * '^' or '(' are literal. Malformed brackets must fail to compile, and stray non-UTF-8 bytes must
 * neither crash nor break matching.
 */
#include "base/glob.h"

#include <gtest/gtest.h>

#include <string>

namespace veluna {
namespace {

TEST(Glob, MatchesTable) {
  // Edge rows: '?' takes one code point, so it matches the two-byte 'é'. A ']' right after '[' or
  // '[!' is a member. A '-' first, last or right after a range is literal, so '[a-c-e]' matches
  // '-' but not 'd'. The long '*a' row must end false on forty 'a's with no 'b'.
  struct Case {
    const char* pattern;
    const char* label;
    bool matches;
  } const cases[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "MAIN", false},
      {"main", "main ", false},
      {"main", "mainx", false},
      {"main", "", false},
      {"", "", true},
      {"", "a", false},
      {"?", "a", true},
      {"?", "", false},
      {"?", "ab", false},
      {"?", "/", false},
      {"?", "é", true},
      {"m??n", "main", true},
      {"*", "", true},
      {"*", "anything", true},
      {"*", "a/b", false},
      {"**", "a/b/c", true},
      {"**", "", true},
      {"a**z", "a/b/z", true},
      {"a*z", "a/z", false},
      {"a*z", "az", true},
      {"a*z", "abcz", true},
      {"a*z", "abczx", false},
      {"*-*", "main-2", true},
      {"*-*", "main", false},
      {"win*", "window", true},
      {"*dow", "window", true},
      {"*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
      {"[abc]", "b", true},
      {"[abc]", "d", false},
      {"[abc]", "B", false},
      {"[a-c]x", "bx", true},
      {"[a-c]x", "dx", false},
      {"[!a-c]x", "dx", true},
      {"[!a-c]x", "bx", false},
      {"[!a]", "/", false},
      {"[]]", "]", true},
      {"[!]]", "]", false},
      {"[!]]", "a", true},
      {"[a-]", "-", true},
      {"[-a]", "-", true},
      {"[a-c-e]", "-", true},
      {"[a-c-e]", "d", false},
      {"[*?]", "*", true},
      {"[*?]", "a", false},
      {"[é]", "é", true},
      {"main[0-9]", "main7", true},
      {"main[0-9]", "main", false},
      {"\\", "\\", true},
      {"a\\*", "a\\bc", true},
      {"^main$", "^main$", true},
      {"(main)", "(main)", true},
      {"{main}", "{main}", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.label);
    const auto g = GlobPattern::compile(c.pattern);
    ASSERT_TRUE(g.ok()) << g.error().text;
    // compile keeps the pattern's text unchanged for text().
    EXPECT_EQ(g->text(), c.pattern);
    EXPECT_EQ(g->matches(c.label), c.matches);
  }
}

TEST(Glob, RejectsMalformedPatterns) {
  // Refused are unclosed brackets, the empty classes '[]' and '[!]', an unfinished range and a
  // reversed range '[z-a]'; the message must quote the pattern.
  for (const char* pattern : {"[", "[abc", "[!", "[]", "[!]", "main[", "[a-", "[z-a]", "a[b"}) {
    SCOPED_TRACE(pattern);
    const auto g = GlobPattern::compile(pattern);
    ASSERT_FALSE(g.ok());
    EXPECT_NE(g.error().text.find(pattern), std::string::npos);
  }
}

TEST(Glob, SurvivesMalformedUtf8) {
  const std::string bad("\xff\xc3", 2);
  const auto g = GlobPattern::compile("?" + bad);
  ASSERT_TRUE(g.ok());
  // '?' takes the 'a', then the two stray bytes must match themselves; with one or both of them
  // missing, the match fails.
  EXPECT_TRUE(g->matches("a" + bad));
  EXPECT_FALSE(g->matches("a"));
  EXPECT_FALSE(g->matches("a\xff"));
}

}  // namespace
}  // namespace veluna
