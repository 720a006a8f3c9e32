#include "base/url_pattern.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fixtures.h"

namespace veluna {
namespace {

bool matches(const UrlPattern& p, const std::string& url) {
  const auto u = parse_url(url);
  return u.ok() && p.matches(*u);
}

TEST(UrlPattern, MatchesReferenceTable) {
  const auto cases = test::load_fixture("pattern_expected.json");
  ASSERT_TRUE(cases.is_array());
  ASSERT_GT(cases.size(), 50u);
  for (const auto& c : cases) {
    const std::string text = c["pattern"];
    SCOPED_TRACE("pattern: " + text);
    const auto p = UrlPattern::compile(text);
    const bool expect_ok = c["ok"].get<bool>() && c["subset"].get<bool>();
    EXPECT_EQ(p.ok(), expect_ok) << (p.ok() ? p->pathname() : p.error().text);
    if (!p.ok()) {
      EXPECT_FALSE(p.error().text.empty());
      continue;
    }
    if (!expect_ok) continue;
    EXPECT_EQ(p->text(), text);
    const auto& comp = c["components"];
    EXPECT_EQ(p->protocol(), comp["protocol"]);
    EXPECT_EQ(p->username(), comp["username"]);
    EXPECT_EQ(p->password(), comp["password"]);
    EXPECT_EQ(p->hostname(), comp["hostname"]);
    EXPECT_EQ(p->port(), comp["port"]);
    if (comp["pathname"] != "/**") {  // printed "/*(.*)" by the reference
      EXPECT_EQ(p->pathname(), comp["pathname"]);
    }
    EXPECT_EQ(p->search(), comp["search"]);
    EXPECT_EQ(p->hash(), comp["hash"]);
    for (const auto& u : c["urls"]) {
      const std::string url = u["url"];
      EXPECT_EQ(matches(*p, url), u["matches"].get<bool>()) << url;
    }
  }
}

// The access table's four patterns: the pages of the host over https on the default port,
// whatever their path, query and fragment; nothing else.
TEST(UrlPattern, AccessTableShape) {
  const auto p = UrlPattern::compile("https://desk.veluna.invalid/*");
  ASSERT_TRUE(p.ok());
  struct Case {
    const char* url;
    bool matches;
  } const cases[] = {
      {"https://desk.veluna.invalid/desktop?tab=1#top", true},
      {"https://DESK.veluna.invalid/", true},
      {"https://desk.veluna.invalid:443/", true},
      {"https://desk.veluna.invalid:8443/", false},
      {"http://desk.veluna.invalid/", false},
      {"https://a.desk.veluna.invalid/", false},
      {"https://desk.veluna.invalid./", false},
      {"https://desk.veluna.invalid.example/", false},
      {"blob:https://desk.veluna.invalid/0b2c", false},
      {"wss://desk.veluna.invalid/", false},
      {"https://[::1]/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(matches(*p, c.url), c.matches) << c.url;
}

// A path starting with "//" (the reference implementation misreads it as a host).
TEST(UrlPattern, EmptySegmentsAreOrdinaryText) {
  const auto p = UrlPattern::compile("https://h/*/b");
  ASSERT_TRUE(p.ok());
  struct Case {
    const char* url;
    bool matches;
  } const cases[] = {{"https://h//b", true}, {"https://h///b", true}, {"https://h/b", false}};
  for (const auto& c : cases) EXPECT_EQ(matches(*p, c.url), c.matches) << c.url;
}

// Literal text that dot segments resolve away, and a stray UTF-8 lead byte before a
// wildcard: neither may crash the compiler or turn the wildcard into a literal '*'.
TEST(UrlPattern, OddLiteralsKeepTheirWildcards) {
  struct Case {
    const char* pattern;
    const char* pathname;
    const char* url;
  } const cases[] = {
      {"https://h/*a/..", "/*", "https://h/x"},
      {"https://h/x*a/..", "/x*", "https://h/xyz"},
      {"https://h/\xC3*", "/%EF%BF%BD*", "https://h/%EF%BF%BDxyz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    const auto p = UrlPattern::compile(c.pattern);
    ASSERT_TRUE(p.ok()) << p.error().text;
    EXPECT_EQ(p->pathname(), c.pathname);
    EXPECT_TRUE(matches(*p, c.url));
  }
}

// Where the reference implementation strays from the standard, answers taken from the
// standard's text: only the one leading '?' or '#' of a query or fragment component is its
// delimiter (a later or escaped one is literal), and a port is read as the parser reads it.
TEST(UrlPattern, DelimitersAndPortsAsTheStandardReadsThem) {
  struct Case {
    const char* pattern;
    const char* component;  // the query, fragment or port as compiled
    std::vector<std::pair<const char*, bool>> urls;
  } const cases[] = {
      {"https://h/p#*#a",
       "*#a",
       {{"https://h/p#x#a", true},
        {"https://h/p##a", true},
        {"https://h/p#xa", false},
        {"https://h/p#a", false}}},
      {"https://h/p#\\#x", "#x", {{"https://h/p##x", true}, {"https://h/p#x", false}}},
      {"https://h/p##x", "x", {{"https://h/p#x", true}, {"https://h/p##x", false}}},
      {"https://h/p?*\\?a", "*\\?a", {{"https://h/p?x?a", true}, {"https://h/p?xa", false}}},
      {"https://h/p?\\?x", "\\?x", {{"https://h/p??x", true}, {"https://h/p?x", false}}},
      {"https://h/p??x", "x", {{"https://h/p?x", true}, {"https://h/p??x", false}}},
      {"https://h:03/*",
       "3",
       {{"https://h:3/", true},
        {"https://h:03/a", true},
        {"https://h:33/", false},
        {"https://h/", false}}},
      {"https://h:000080/*", "80", {{"https://h:80/", true}, {"https://h/", false}}},
      {"https://h:*03/*",
       "*3",
       {{"https://h:3/", true}, {"https://h:103/", true}, {"https://h:30/", false}}},
      {"foo://h:08/*", "8", {{"foo://h:8/x", true}, {"foo://h:80/x", false}}},
      // The scheme's default port is dropped whatever the case of the scheme's letters.
      {"https://h:443/x/y",
       "",
       {{"https://h/x/y", true}, {"https://h:443/x/y", true}, {"https://h:8443/x/y", false}}},
      {"HTTPS://h:443/x/y",
       "",
       {{"https://h/x/y", true}, {"https://h:443/x/y", true}, {"https://h:8443/x/y", false}}},
      {"Http://h:80/*", "", {{"http://h/", true}, {"http://h:8080/", false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    const auto p = UrlPattern::compile(c.pattern);
    ASSERT_TRUE(p.ok()) << p.error().text;
    const std::string& part =
        std::string_view(c.pattern).find("://h:") != std::string_view::npos ? p->port()
        : std::string_view(c.pattern).find('#') != std::string_view::npos   ? p->hash()
                                                                            : p->search();
    EXPECT_EQ(part, c.component);
    for (const auto& [url, expected] : c.urls) EXPECT_EQ(matches(*p, url), expected) << url;
  }
}

TEST(UrlPattern, RejectsSyntaxOutsideTheSubset) {
  const char* const cases[] = {
      "https://h/:id",
      "https://h/(.*)",
      "https://h/{a}",
      "https://h/{a}?",
      "https://h/*?",
      "https://h/*+",
      "https://h/a+",
      "https://h/a*?",
      "https://:x.h/*",
      "https://h:8443(x)/*",
      "https://h/a\\",
      "https://h/p?x\\",
      "https://h/p#a?",
      "https://h/p#a+",
      "https://h/p?q:1",
      "*",
      "",
      "/a",
      "?q",
      "#f",
      "about:blank",
      "https://h:8a/*",
      "https://h:65536/*",
      "https://[::1]/*",
      "https://a b/*",
      "ht tp://h/*",
      "https://u:p@h/*",
      "https://h%/*",
      "https://xn--/*",
      "https://h/{",
      // The default port with leading zeros would compile to a port that no address of
      // the scheme carries.
      "https://h:0443/*",
      "http://h:080/*",
      "wss://h:00443/*",
      "HTTPS://h:0443/*",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    const auto p = UrlPattern::compile(text);
    ASSERT_FALSE(p.ok()) << p->pathname();
    EXPECT_NE(p.error().text.find("URL pattern"), std::string::npos) << p.error().text;
  }
}

TEST(UrlPattern, WildcardsDoNotBacktrackBadly) {
  const auto p = UrlPattern::compile("https://h/*a*a*a*a*a*a*a*a*b");
  ASSERT_TRUE(p.ok());
  EXPECT_FALSE(matches(*p, "https://h/" + std::string(20000, 'a')));
  EXPECT_TRUE(matches(*p, "https://h/" + std::string(20000, 'a') + "b"));
}

}  // namespace
}  // namespace veluna
