/*
 * Tests parse_url and parse_url_host, first against a reference table read from url_expected.json,
 * then by properties. An accepted URL's href and host must parse again to the same values, and a
 * host built from almost any code point must read back as itself. effective_port must fill in
 * scheme defaults, and the host must be absent or empty as the scheme dictates. Garbage inputs
 * must give either a value or an error with text. The helpers rebuild the reference's search and
 * hash strings from the optional query and fragment.
 */
#include "base/url.h"

#include <gtest/gtest.h>

#include <string>

#include "base/utf8.h"
#include "fixtures.h"

namespace veluna {
namespace {

// An absent and an empty query both give "", the reference's search for a missing or bare '?'.
// Otherwise a query such as "a=1" becomes "?a=1".
std::string search_of(const Url& u) { return u.query && !u.query->empty() ? "?" + *u.query : ""; }
std::string hash_of(const Url& u) {
  return u.fragment && !u.fragment->empty() ? "#" + *u.fragment : "";
}

TEST(Url, MatchesReferenceTable) {
  const auto cases = test::load_fixture("url_expected.json");
  // load_fixture parses without exceptions, so a missing or unreadable fixture yields a non-array
  // value; the size floor catches a truncated one.
  ASSERT_TRUE(cases.is_array());
  ASSERT_GT(cases.size(), 100u);
  for (const auto& c : cases) {
    const std::string input = c["input"];
    SCOPED_TRACE("input: " + input);
    const auto r = parse_url(input);
    EXPECT_EQ(r.ok(), c["ok"].get<bool>()) << (r.ok() ? r->href : r.error().text);
    // When acceptance disagrees, the mismatch is reported once and the field checks are skipped.
    if (r.ok() != c["ok"].get<bool>()) continue;
    if (!r.ok()) {
      EXPECT_FALSE(r.error().text.empty());
      continue;
    }
    EXPECT_EQ(r->href, c["href"]);
    // scheme is stored without the colon that the reference's protocol carries.
    EXPECT_EQ(r->scheme + ":", c["protocol"]);
    EXPECT_EQ(r->username, c["username"]);
    EXPECT_EQ(r->password, c["password"]);
    EXPECT_EQ(r->host.value_or(""), c["hostname"]);
    // A port is stored only when the URL names one other than the scheme's default, so an absent
    // port prints as the empty string.
    EXPECT_EQ(r->port ? std::to_string(*r->port) : "", c["port"]);
    EXPECT_EQ(r->path, c["pathname"]);
    EXPECT_EQ(search_of(*r), c["search"]);
    EXPECT_EQ(hash_of(*r), c["hash"]);
    EXPECT_EQ(r->origin(), c["origin"]);
  }
}

// A host that the parser gives out must read back as itself: for every accepted address
// of the reference table, and for every code point in a label.
TEST(Url, AcceptedHostsParseToThemselves) {
  // An ASSERT inside the lambda returns only from the lambda, so the loops go on to the next host.
  auto check = [](const std::string& host, const std::string& from) {
    const auto again = parse_url_host(host, false);
    ASSERT_TRUE(again.ok()) << from << " gave " << host;
    EXPECT_EQ(*again, host) << from;
  };
  for (const auto& c : test::load_fixture("url_expected.json")) {
    const auto r = parse_url(c["input"].get<std::string>());
    if (!r.ok()) continue;
    const auto again = parse_url(r->href);
    ASSERT_TRUE(again.ok()) << r->href;
    EXPECT_EQ(again->host, r->host) << r->href;
    // Only nonempty hosts of special schemes are fed back to parse_url_host.
    if (r->host && !r->host->empty() && is_special_scheme(r->scheme)) check(*r->host, r->href);
  }
  // Every code point of the Basic Multilingual Plane, where the mapping lies, and a
  // sample of the rest.
  for (char32_t cp = 0x80; cp <= 0x10FFFF; cp += cp < 0x10000 ? 1 : 61) {
    // Surrogates are skipped because UTF-8 cannot carry them. The loop steps by one through U+FFFF
    // and by 61 above it.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string label = "a";
    append_utf8(label, cp);
    const auto host = parse_url_host(label, false);
    // Labels the parser refuses are not checked; the trace names the code point in decimal.
    if (host.ok()) check(*host, "U+" + std::to_string(static_cast<unsigned>(cp)));
  }
}

TEST(Url, EffectivePort) {
  struct Case {
    const char* input;
    std::optional<std::uint16_t> port, effective;
  } const cases[] = {
      {"https://h/", std::nullopt, 443},
      {"https://h:443/", std::nullopt, 443},
      {"https://h:8443/", 8443, 8443},
      {"http://h/", std::nullopt, 80},
      {"ws://h/", std::nullopt, 80},
      {"wss://h/", std::nullopt, 443},
      {"ftp://h/", std::nullopt, 21},
      {"foo://h/", std::nullopt, std::nullopt},
      {"foo://h:443/", 443, 443},
      {"blob:https://h/x", std::nullopt, std::nullopt},
      {"mailto:a@b", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto r = parse_url(c.input);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->port, c.port);
    EXPECT_EQ(r->effective_port(), c.effective);
  }
}

// Without '//' there is no host at all. With '//' but nothing before the path, the host is the
// empty string. An IPv6 host keeps its brackets.
TEST(Url, HostIsAbsentOrPresentAsTheStandardSays) {
  EXPECT_FALSE(parse_url("about:blank")->host.has_value());
  EXPECT_FALSE(parse_url("blob:https://h/x")->host.has_value());
  EXPECT_FALSE(parse_url("foo:/x")->host.has_value());
  EXPECT_EQ(parse_url("file:///x")->host, std::string());
  EXPECT_EQ(parse_url("foo:///x")->host, std::string());
  EXPECT_EQ(parse_url("https://[::1]/")->host, std::string("[::1]"));
}

TEST(Url, SurvivesGarbage) {
  // Malformed bytes, odd lengths and every single byte: a value or an error, no crash.
  std::vector<std::string> inputs = {
      std::string("https://h/\xff\xfe", 12),
      std::string("https://\xc3/", 10),
      std::string("https://\xed\xa0\x80/", 12),
      std::string("https://\xf4\x90\x80\x80/", 13),
      std::string("\0", 1),
      std::string("https://h\0/", 11),
      std::string(5000, '/'),
      "https://" + std::string(100000, 'a') + "/",
      "https://[" + std::string(1000, ':') + "]/",
      "https://" + std::string(3000, '.') + "/",
      "https://xn--" + std::string(2000, '9') + "/",
      "https://xn--zzzzzzzzzzzzzzzzzzzzzzzzzzzzzz/",
      "https://1.1.1.1.1.1.1.1/",
      "https://0x" + std::string(100, 'f') + "/",
      "https://" + std::string(100, '9') + "/",
      "https://[::ffff:1.2.3.4.5]/",
      "https://[::1.2.3]/",
      "https://[1.2.3.4]/",
      "https://[::ffff:256.1.1.1]/",
      "https://[",
      "https://]/",
      "https://h:" + std::string(50, '9'),
      "blob:blob:blob:https://h/",
      "file://%zz/",
      "file://xn--/",
      "https://\xe2\x80\x8b/",
      "http://a.b.c.d.e.f.g.h.i.j.k.l.m.n.o.p.q.r.s.t.u.v.w.x.y.z.0x1/",
  };
  // Long non-ASCII labels: refused or encoded, in bounded time.
  std::string long_label;
  // Encodes 20000 consecutive code points from U+4E00 as three-byte UTF-8, 60000 bytes in all.
  // Each is a 0xE0 lead carrying the top four bits, then two continuation bytes of six bits each.
  for (char32_t c = 0x4E00; c < 0x4E00 + 20000; ++c) {
    long_label.push_back(static_cast<char>(0xE0 | (c >> 12)));
    long_label.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    long_label.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  inputs.push_back("https://" + long_label + "/");
  // 3 * 4000 cuts after whole sequences, giving a 4000-character label with no split code point.
  inputs.push_back("https://" + long_label.substr(0, 3 * 4000) + "/");
  // Each of the 256 byte values is tried five ways: alone, inside a host, as the whole host of a
  // special scheme, as the whole host of a non-special scheme, and inside IPv6 brackets. That
  // makes 1280 inputs.
  for (int b = 0; b < 256; ++b) {
    inputs.push_back(std::string(1, static_cast<char>(b)));
    inputs.push_back("https://h" + std::string(1, static_cast<char>(b)) + "x/");
    inputs.push_back("https://" + std::string(1, static_cast<char>(b)) + "/");
    inputs.push_back("foo://" + std::string(1, static_cast<char>(b)) + "/");
    inputs.push_back("https://[::" + std::string(1, static_cast<char>(b)) + "]/");
  }
  for (const auto& in : inputs) {
    const auto r = parse_url(in);
    if (r.ok()) {
      // What comes out parses again to itself.
      const auto again = parse_url(r->href);
      // The href is cut to 200 characters so that a failure on the 100000-letter host stays
      // readable.
      ASSERT_TRUE(again.ok()) << r->href.substr(0, 200);
      EXPECT_EQ(again->href, r->href);
    } else {
      EXPECT_FALSE(r.error().text.empty());
    }
  }
}

}  // namespace
}  // namespace veluna
