/*
 * Tests update-feed reading and related helpers. parse_feed_document is checked on whole texts for
 * the exact error each bad field gives. read_feed_json and feed_document_from_json are tested as
 * two steps, where only the first rejects non-JSON. Further tests cover version ordering that also
 * ranks build metadata, placeholder filling in endpoint URLs, the order of platform keys and RFC
 * 3339 date checks. The last test covers the updater settings parser with its two key spellings
 * and its https rule.
 */
#include <gtest/gtest.h>

#include "updates/update_feed.h"
#include "updates/update_settings.h"

namespace veluna {
namespace {

using json = nlohmann::json;

// One feed text, paired with either the error text it must give or the canonical version text it
// must produce.
struct DocCase {
  const char* name;
  const char* body;
  const char* error;    // null when the document is valid
  const char* version;  // canonical text when valid
};

TEST(FeedDocument, FieldRulesAndTexts) {
  // "name" is accepted in place of "version", but giving both is reported as a duplicate version.
  // Known fields refuse duplicates, while unknown keys and a repeated platform key pass, with the
  // last platform entry kept. url and signature may come from a platforms entry alone. A missing
  // url is reported before a missing signature.
  const DocCase cases[] = {
      {"top-level url", R"({"version":"0.4.2","url":"https://h/p.exe","signature":"s"})", nullptr, "0.4.2"},
      {"name alias", R"({"name":"0.4.2","url":"https://h/p.exe","signature":"s"})", nullptr, "0.4.2"},
      {"leading v's", R"({"version":"vv1.2.3","url":"https://h/p.exe","signature":"s"})", nullptr, "1.2.3"},
      {"pre-release and build", R"({"version":"v1.0.0-rc.1+b.7","url":"https://h/p","signature":"s"})", nullptr,
       "1.0.0-rc.1+b.7"},
      {"unknown keys ignored", R"({"version":"0.4.2","x":1,"x":2,"url":"https://h/p","signature":"s"})", nullptr,
       "0.4.2"},
      {"platforms without top-level url",
       R"({"version":"0.4.2","platforms":{"windows-x86_64":{"url":"https://h/p","signature":"s","extra":0}}})",
       nullptr, "0.4.2"},
      {"platform key given twice keeps the last",
       R"({"version":"0.4.2","platforms":{"a":{"url":"https://h/1","signature":"s"},"a":{"url":"https://h/2","signature":"s"}}})",
       nullptr, "0.4.2"},
      {"good pub_date", R"({"version":"0.4.2","pub_date":"2026-01-02T03:04:05.123+09:00","url":"https://h/p","signature":"s"})",
       nullptr, "0.4.2"},
      {"null notes", R"({"version":"0.4.2","notes":null,"url":"https://h/p","signature":"s"})", nullptr, "0.4.2"},
      {"missing version", R"({"url":"https://h/p","signature":"s"})", "missing field `version`", nullptr},
      {"version twice", R"({"version":"0.4.2","version":"0.4.3","url":"https://h/p","signature":"s"})",
       "duplicate field `version`", nullptr},
      {"version and name", R"({"version":"0.4.2","name":"0.4.3","url":"https://h/p","signature":"s"})",
       "duplicate field `version`", nullptr},
      {"notes twice", R"({"version":"0.4.2","notes":"a","notes":"b","url":"https://h/p","signature":"s"})",
       "duplicate field `notes`", nullptr},
      {"entry url twice",
       R"({"version":"0.4.2","platforms":{"windows-x86_64":{"url":"https://h/1","url":"https://h/2","signature":"s"}}})",
       "duplicate field `url`", nullptr},
      {"no url", R"({"version":"0.4.2","signature":"s"})", "the `url` field was not set on the updater response",
       nullptr},
      {"no url, no signature", R"({"version":"0.4.2"})", "the `url` field was not set on the updater response",
       nullptr},
      {"no signature", R"({"version":"0.4.2","url":"https://h/p"})",
       "the `signature` field was not set on the updater response", nullptr},
      {"bad pub_date", R"({"version":"0.4.2","pub_date":"yesterday","url":"https://h/p","signature":"s"})",
       "invalid value for `pub_date`: yesterday", nullptr},
      {"entry without signature", R"({"version":"0.4.2","platforms":{"windows-x86_64":{"url":"https://h/p"}}})",
       "missing field `signature`", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // parse_feed_document performs both the JSON reading and the field checks, which a later test
    // calls one at a time.
    auto doc = parse_feed_document(c.body);
    if (c.error) {
      ASSERT_FALSE(doc.ok());
      EXPECT_EQ(doc.error().text, c.error);
    } else {
      ASSERT_TRUE(doc.ok()) << doc.error().text;
      // Leading "v"s are dropped, and any pre-release and build parts stay in the canonical text.
      EXPECT_EQ(doc->version.to_string(), c.version);
    }
  }
}

TEST(FeedDocument, WrongShapesFailAndNonJsonIsTheClientsError) {
  // Each body is valid JSON with a wrong shape: an array at the top, a numeric version, a two-part
  // version, a URL that cannot be parsed, and platforms given as an array.
  for (const char* body : {R"([1,2])", R"({"version":3,"url":"https://h/p","signature":"s"})",
                           R"({"version":"0.4","url":"https://h/p","signature":"s"})",
                           R"({"version":"0.4.2","url":"not a url","signature":"s"})",
                           R"({"version":"0.4.2","platforms":[],"url":"https://h/p","signature":"s"})"}) {
    SCOPED_TRACE(body);
    auto raw = read_feed_json(body);
    // Reading must succeed, so the failure below is known to come from feed_document_from_json and
    // not from the JSON step.
    ASSERT_TRUE(raw.ok());
    EXPECT_FALSE(feed_document_from_json(*raw).ok());
  }
  // Text that is not JSON, including an empty body, already fails at the reading step.
  EXPECT_FALSE(read_feed_json("<html>").ok());
  EXPECT_FALSE(read_feed_json("").ok());
}

TEST(FeedDocument, PlatformsWinOverTopLevelFields) {
  auto doc = parse_feed_document(
      R"({"version":"0.4.2","url":"https://h/top","signature":"top",
          "platforms":{"windows-x86_64":{"url":"https://h/win","signature":"w"}}})");
  ASSERT_TRUE(doc.ok());
  ASSERT_TRUE(doc->platforms);
  // When both the top level and a platform entry give a url, the platform entry's url is the one
  // the document holds.
  EXPECT_EQ(doc->platforms->at("windows-x86_64").url.href, "https://h/win");
}

// On a parse failure it records a test failure and returns a default Version, so the comparisons
// that follow still run.
Version v(const char* text) {
  auto r = parse_version_lenient(text);
  EXPECT_TRUE(r.ok()) << text;
  return r.ok() ? *r : Version{};
}

// Precedence follows semantic versioning. Numeric parts compare as numbers, so 1.9 sorts before
// 1.10, and a pre-release sorts before its release. Ties are then broken by build metadata: no
// build comes first, then numeric identifiers, where 1 sorts before 01 and 01 before 2, then
// alphanumeric ones.
TEST(OfferOrder, PrecedenceThenBuildMetadata) {
  // Each list is strictly ascending.
  const std::vector<std::vector<const char*>> ascending = {
      {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11",
       "1.0.0-rc.1", "1.0.0"},
      {"1.0.0", "2.0.0", "2.1.0", "2.1.1"},
      {"1.9.0", "1.10.0", "1.11.0"},
      {"0.4.1", "0.4.2-beta", "0.4.2"},
      {"0.4.1", "0.4.1+0", "0.4.1+1", "0.4.1+01", "0.4.1+2", "0.4.1+10", "0.4.1+a", "0.4.1+a.1", "0.4.1+b"},
  };
  for (const auto& list : ascending) {
    for (std::size_t i = 0; i + 1 < list.size(); ++i) {
      SCOPED_TRACE(std::string(list[i]) + " < " + list[i + 1]);
      // Both directions are checked, so each adjacent pair must compare as strictly less one way
      // and strictly greater the other.
      EXPECT_LT(compare_versions_with_build(v(list[i]), v(list[i + 1])), 0);
      EXPECT_GT(compare_versions_with_build(v(list[i + 1]), v(list[i])), 0);
    }
  }
  // Leading "v"s do not affect the comparison, and identical build metadata compares equal.
  EXPECT_EQ(compare_versions_with_build(v("vv1.2.3"), v("1.2.3")), 0);
  EXPECT_EQ(compare_versions_with_build(v("0.4.1+x.7"), v("0.4.1+x.7")), 0);
}

TEST(EndpointUrl, ReplacesVariablesInBothSpellings) {
  const Version current = v("0.4.1+build.5");
  // Placeholders are replaced whether written literally or percent-encoded as %7B%7B...%7D%7D. The
  // version's "+" is sent as %2B, and target, arch and bundle_type become windows, x86_64 and nsis
  // with the defaults this test expects.
  EXPECT_EQ(endpoint_request_url("https://h/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/%7B%7Bcurrent_version%7D%7D"
                                 "?k={{bundle_type}}&v={{current_version}}",
                                 current),
            "https://h/windows/x86_64/0.4.1%2Bbuild.5?k=nsis&v=0.4.1%2Bbuild.5");
  // A URL without placeholders passes through unchanged.
  EXPECT_EQ(endpoint_request_url("https://h/downloads/latest.json", current), "https://h/downloads/latest.json");
}

TEST(PlatformKeys, InstallerKindFirstThenBare) {
  // With the defaults, the installer-specific key is tried before the bare one. An unknown
  // installer kind leaves only the bare target-arch key.
  EXPECT_EQ(update_platform_keys(), (std::vector<std::string>{"windows-x86_64-nsis", "windows-x86_64"}));
  EXPECT_EQ(update_platform_keys("windows", "x86_64", "unknown"), (std::vector<std::string>{"windows-x86_64"}));
}

TEST(Rfc3339, AcceptsDateTimesOnly) {
  // Accepted forms include a lowercase t or z, second 60, Feb 29 in a leap year, a fractional
  // second and an offset with a colon. Refused are a date alone, a space separator, Feb 29 in
  // 2023, month 13, a missing offset, a dot without digits and an offset without its colon.
  for (const char* ok : {"2026-01-02T03:04:05Z", "2024-02-29T23:59:60z", "2026-01-02t03:04:05.5-01:30"}) {
    EXPECT_TRUE(is_rfc3339_date_time(ok)) << ok;
  }
  for (const char* bad : {"2026-01-02", "2026-01-02 03:04:05Z", "2023-02-29T00:00:00Z", "2026-13-01T00:00:00Z",
                          "2026-01-02T03:04:05", "2026-01-02T03:04:05.Z", "2026-01-02T03:04:05+0900"}) {
    EXPECT_FALSE(is_rfc3339_date_time(bad)) << bad;
  }
}

// One settings section, with the exact error text it must give, or null when it is accepted.
struct SettingsCase {
  const char* name;
  const char* section;
  const char* error;
};

TEST(UpdaterSettingsParse, KeysTypesAndTheHttpsRule) {
  // camelCase and hyphenated keys are both accepted, but giving both spellings is a duplicate
  // reported under the camelCase name. Unknown keys are refused here, unlike in the feed. http
  // endpoints are refused unless dangerousInsecureTransportProtocol is true, and the two
  // accept-invalid switches are refused only when set to true.
  const SettingsCase cases[] = {
      {"this program's section",
       R"({"endpoints":["https://h/downloads/latest.json"],"pubkey":"K","windows":{"installMode":"passive"}})", nullptr},
      {"hyphenated keys",
       R"({"endpoints":[],"pubkey":"K","windows":{"install-mode":"quiet","installer-args":["/D=x"]},"allow-downgrades":true})",
       nullptr},
      {"http endpoint", R"({"endpoints":["http://h/latest.json"],"pubkey":"K"})",
       "The configured updater endpoint must use a secure protocol like `https`."},
      {"http allowed when insecure transport is on",
       R"({"endpoints":["http://h/latest.json"],"pubkey":"K","dangerousInsecureTransportProtocol":true})", nullptr},
      {"unknown key", R"({"endpoints":[],"pubkey":"K","colour":"red"})", "unknown field `colour`"},
      {"missing pubkey", R"({"endpoints":[]})", "missing field `pubkey`"},
      {"wrong type", R"({"endpoints":"https://h/x","pubkey":"K"})",
       "invalid type for `endpoints`, expected a list of texts"},
      {"unknown mode", R"({"pubkey":"K","windows":{"installMode":"loud"}})",
       "unknown variant `loud`, expected one of `basicUi`, `quiet`, `passive`"},
      {"both spellings", R"({"pubkey":"K","allowDowngrades":true,"allow-downgrades":false})",
       "duplicate field `allowDowngrades`"},
      {"certificate checks cannot be turned off", R"({"pubkey":"K","dangerousAcceptInvalidCerts":true})",
       "`dangerousAcceptInvalidCerts` is not supported: server certificates and host names are always verified"},
      {"host name checks cannot be turned off", R"({"pubkey":"K","dangerous-accept-invalid-hostnames":true})",
       "`dangerousAcceptInvalidHostnames` is not supported: server certificates and host names are always verified"},
      {"switches off are fine", R"({"pubkey":"K","dangerousAcceptInvalidCerts":false})", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // json::parse throws on malformed text, so every section in the table has to be valid JSON.
    auto s = parse_updater_settings(json::parse(c.section));
    if (c.error) {
      ASSERT_FALSE(s.ok());
      EXPECT_EQ(s.error().text, c.error);
    } else {
      EXPECT_TRUE(s.ok()) << s.error().text;
    }
  }
  // Omitted endpoints default to an empty list, and the hyphenated install-mode spelling maps to
  // InstallMode::BasicUi.
  auto s = parse_updater_settings(json::parse(R"({"pubkey":"K","windows":{"install-mode":"basicUi"}})"));
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->windows.install_mode, InstallMode::BasicUi);
  EXPECT_TRUE(s->endpoints.empty());
}

}  // namespace
}  // namespace veluna
