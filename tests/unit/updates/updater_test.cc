/*
 * Tests the updater from its settings through to the installer launch. updater_prepare is checked
 * for its endpoint rules and for the section compiled into the build. updater_query_feed is driven
 * through a table of scripted endpoint answers and then checked for what its offer carries.
 * updater_fetch_and_install runs under the Install fixture: one download on success, exact error
 * texts on failure, and a temporary root that must be empty after every failure. Signatures come
 * from fixture files or from minisign_sign_b64 with the test key.
 */
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <regex>

#include "config/app_config.h"
#include "platform/os_error.h"
#include "test_support.h"
#include "updater_fixture.h"
#include "updates/minisign_verify.h"
#include "updates/updater.h"
#include "veluna/deployment.h"

namespace veluna {
namespace {

namespace fs = std::filesystem;
using namespace veluna::testing;
using json = nlohmann::json;

// The leading "v" in the version is removed in the offer but kept in raw_json, as the offer test
// shows.
const char* kDoc042 = R"({"version":"v0.4.2","notes":"n","url":"https://h/p.exe","signature":"s"})";
// An unparseable pub_date makes the document invalid: the query moves on to the next endpoint and
// remembers the error.
const char* kBadDate =
    R"({"version":"0.4.2","pub_date":"never","url":"https://h/p.exe","signature":"s"})";

TEST(UpdaterPrepare, NeedsEndpoints) {
  auto u = updater_prepare(json{{"pubkey", "K"}, {"endpoints", json::array()}},
                           Version{0, 4, 1, {}, {}}, "VELUNA", {}, nullptr);
  ASSERT_FALSE(u.ok());
  EXPECT_EQ(u.error().text, "Updater does not have any endpoints set.");
  // An http endpoint is refused when the updater is prepared, before any request is made.
  auto bad = updater_prepare(json{{"pubkey", "K"}, {"endpoints", {"http://h/x"}}}, Version{},
                             "VELUNA", {}, nullptr);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text,
            "The configured updater endpoint must use a secure protocol like `https`.");
}

// Uses the configuration really compiled into the build, with its host and public key.
TEST(UpdaterPrepare, CompiledUpdateSection) {
  auto config = build_application_config(APP_HOST, UPDATER_PUBKEY);
  ASSERT_TRUE(config.ok()) << config.error().text;
  const json& section = config->plugin_config.at("updater");
  auto s = parse_updater_settings(section);
  ASSERT_TRUE(s.ok()) << s.error().text;
  ASSERT_EQ(s->endpoints.size(), 1u);
  EXPECT_EQ(s->endpoints[0].href, "https://" + std::string(APP_HOST) + "/downloads/latest.json");
  EXPECT_EQ(s->pubkey.size(), 152u);
  EXPECT_EQ(s->windows.install_mode, InstallMode::Passive);
  EXPECT_TRUE(
      updater_prepare(section, Version{0, 4, 1, {}, {}}, "VELUNA", {"veluna"}, nullptr).ok());
  // The package fixture's signatures were made with the test key, so verification is checked only
  // when the build carries that key.
  if (s->pubkey == test_pubkey_b64()) {
    EXPECT_TRUE(
        verify_minisign(fixture("package.exe"), s->pubkey, fixture_b64("good.minisig")).ok());
  }
}

struct LoopCase {
  const char* name;
  std::vector<Scripted> answers;
  const char* running;
  const char* error;    // the query's error, or null
  const char* offered;  // offered version, or null for nothing
  // Also the number of clients made, since each endpoint gets a fresh client.
  int requests;         // how many endpoints were asked
};

TEST(UpdaterQuery, EndpointLoop) {
  const std::string good_platforms =
      R"({"version":"0.4.2","url":"https://h/top","signature":"top",
          "platforms":{"windows-x86_64":{"url":"https://h/win","signature":"w"}}})";
  // 204 stops the loop with no offer and no error. A transport error is kept over later 404 or 500
  // answers, while status failures alone give the generic text. Bodies that are not JSON, or that
  // break off, end the query at once. An invalid document moves on to the next endpoint, and its
  // error is reported if no later one succeeds. A valid document clears earlier errors. An offer
  // is made only for a strictly newer version, counting build metadata and pre-release versions.
  const LoopCase cases[] = {
      {"204 ends with nothing", {status(204), status(200, kDoc042)}, "0.4.1", nullptr, nullptr, 1},
      {"204 after a transport error",
       {transport("boom"), status(204)},
       "0.4.1",
       nullptr,
       nullptr,
       2},
      {"transport error then 404", {transport("boom"), status(404)}, "0.4.1", "boom", nullptr, 2},
      {"404 and 500",
       {status(404), status(500)},
       "0.4.1",
       "Could not fetch a valid release JSON from the remote",
       nullptr,
       2},
      {"not JSON ends the query",
       {status(200, "<html>"), status(200, kDoc042)},
       "0.4.1",
       "error decoding response body: the body is not valid JSON",
       nullptr,
       1},
      {"body cut off ends the query",
       {Scripted{std::nullopt, 200, "{", std::string("connection reset")}, status(200, kDoc042)},
       "0.4.1",
       "connection reset",
       nullptr,
       1},
      {"invalid document, next endpoint",
       {status(200, kBadDate), status(200, kDoc042)},
       "0.4.1",
       nullptr,
       "0.4.2",
       2},
      {"invalid document remembered",
       {status(200, kBadDate), status(404)},
       "0.4.1",
       "invalid value for `pub_date`: never",
       nullptr,
       2},
      {"valid document clears the error",
       {transport("boom"), status(200, kDoc042)},
       "0.4.1",
       nullptr,
       "0.4.2",
       2},
      {"same version", {status(200, kDoc042)}, "0.4.2", nullptr, nullptr, 1},
      {"older version", {status(200, kDoc042)}, "0.5.0", nullptr, nullptr, 1},
      {"newer by build metadata",
       {status(200, R"({"version":"0.4.1+2","url":"https://h/p","signature":"s"})")},
       "0.4.1+1",
       nullptr,
       "0.4.1+2",
       1},
      {"pre-release of the running version's successor",
       {status(200, R"({"version":"0.4.2-beta","url":"https://h/p","signature":"s"})")},
       "0.4.1",
       nullptr,
       "0.4.2-beta",
       1},
      {"no matching platform",
       {status(
           200,
           R"({"version":"0.4.2","platforms":{"linux-x86_64":{"url":"https://h/l","signature":"l"}}})")},
       "0.4.1",
       "None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` were found "
       "in the response "
       "`platforms` object",
       nullptr,
       1},
      {"platforms fallback", {status(200, good_platforms)}, "0.4.1", nullptr, "0.4.2", 1},
  };
  // Each case gets as many endpoints as scripted answers. requests therefore shows how far the
  // loop went, and an unused answer proves that the loop stopped early.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto script = std::make_shared<Script>();
    script->answers.assign(c.answers.begin(), c.answers.end());
    Updater u = make_updater(script, static_cast<int>(c.answers.size()), c.running);
    auto r = updater_query_feed(u);
    EXPECT_EQ(static_cast<int>(script->requests.size()), c.requests);
    EXPECT_EQ(script->clients, c.requests);  // a fresh client per endpoint
    for (std::size_t i = 0; i < script->requests.size(); ++i) {
      EXPECT_EQ(script->requests[i].url, "https://h" + std::to_string(i) + "/latest.json");
      EXPECT_EQ(script->requests[i].headers,
                (std::vector<std::pair<std::string, std::string>>{{"Accept", "application/json"}}));
    }
    if (c.error) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().text, c.error);
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error().text;
    if (!c.offered) {
      EXPECT_FALSE(r->has_value());
      continue;
    }
    ASSERT_TRUE(r->has_value());
    EXPECT_EQ((*r)->version, c.offered);
    EXPECT_EQ((*r)->current_version, c.running);
  }
}

// With both platform entries present, the nsis entry wins over windows-x86_64 and over the
// top-level url.
TEST(UpdaterQuery, OfferCarriesWhatInstallingNeeds) {
  auto script = std::make_shared<Script>();
  script->answers = {
      status(200, R"({"version":"v0.4.2","notes":"line1\nline2","pub_date":"2026-01-02T03:04:05Z",
      "url":"https://h/top","signature":"top",
      "platforms":{"windows-x86_64":{"url":"https://h/win","signature":"w"},
                   "windows-x86_64-nsis":{"url":"https://h/nsis","signature":"n"}}})")};
  auto r = updater_query_feed(make_updater(script, 1));
  ASSERT_TRUE(r.ok() && r->has_value());
  const UpdateOffer& o = **r;
  EXPECT_EQ(o.version, "0.4.2");
  EXPECT_EQ(o.current_version, "0.4.1");
  EXPECT_EQ(o.notes, "line1\nline2");
  EXPECT_EQ(o.date, "2026-01-02T03:04:05Z");
  EXPECT_EQ(o.download_url, "https://h/nsis");
  EXPECT_EQ(o.signature, "n");
  // raw_json keeps the document as sent, with its "v".
  EXPECT_EQ(o.raw_json["version"], "v0.4.2");
  EXPECT_EQ(o.updater.product_name, "VELUNA");
  // The offer's args drop the first launch argument, the program path given in make_updater.
  EXPECT_EQ(o.updater.args, (std::vector<std::string>{"--profile", "a b"}));
}

TEST_F(Install, GoodPackageIsWrittenThenHandedOver) {
  int chunks = 0, finished = 0;
  std::size_t bytes = 0;
  auto offer = offer_for(fixture("package.exe"), fixture_b64("good.minisig"));
  const Error e = updater_fetch_and_install(
      offer,
      [&](std::size_t n, std::optional<std::uint64_t> total) {
        ++chunks;
        bytes += n;
        EXPECT_TRUE(total);
        // Streamed to disk, but under no name that anyone could open or run.
        EXPECT_TRUE(nothing_runnable_under(root_));
      },
      [&] { ++finished; });
  // before-exit runs before the launch, and the process ends only after the launch.
  EXPECT_EQ(events_, (std::vector<std::string>{"before-exit", "launch", "exit"}));
  EXPECT_GT(chunks, 1);
  EXPECT_EQ(bytes, fixture("package.exe").size());
  EXPECT_EQ(finished, 1);
  ASSERT_EQ(script_->requests.size(), 1u);
  EXPECT_EQ(script_->requests[0].url, "https://h/VELUNA-0.4.2.exe");
  EXPECT_EQ(
      script_->requests[0].headers,
      (std::vector<std::pair<std::string, std::string>>{{"Accept", "application/octet-stream"}}));
  ASSERT_TRUE(launched_);
  EXPECT_EQ(launched_->command.filename(), "VELUNA-0.4.2-installer.exe");
  // The installer sits in a folder named after the product and version with six random letters or
  // digits, here matching VELUNA-0.4.2-updater- followed by such a suffix.
  EXPECT_TRUE(std::regex_match(launched_->command.parent_path().filename().string(),
                               std::regex("VELUNA-0\\.4\\.2-updater-[A-Za-z0-9]{6}")));
  // Passive mode gives /P /UPDATE /R, then /ARGS and the application's own arguments. In
  // parameters the argument with a space is quoted.
  EXPECT_EQ(launched_->arguments,
            (std::vector<std::string>{"/P", "/UPDATE", "/R", "/ARGS", "--profile", "a b"}));
  EXPECT_EQ(launched_->parameters, R"(/P /UPDATE /R /ARGS --profile "a b")");
  // The installer file stays for the installer.
  EXPECT_EQ(read_file(launched_->command), fixture("package.exe"));
  (void)e;
}

struct FailCase {
  const char* name;
  std::string package;
  std::string signature;
  int status;
  const char* error;
};

TEST_F(Install, FailuresLeaveNothingBehind) {
  const std::string pkg = fixture("package.exe");
  std::string tampered = pkg;
  // Flipping one bit of byte 3 keeps the good signature but makes it fail for these bytes.
  tampered[3] ^= 1;
  const FailCase cases[] = {
      {"404", pkg, fixture_b64("good.minisig"), 404,
       "`Download request failed with status: 404 Not Found`"},
      {"500", pkg, fixture_b64("good.minisig"), 500,
       "`Download request failed with status: 500 Internal Server Error`"},
      {"bad signature", tampered, fixture_b64("good.minisig"), 200,
       "The signature verification failed"},
      {"legacy", pkg, fixture_b64("legacy.minisig"), 200,
       "StreamVerifier only supports non-legacy mode signatures"},
      {"signed for another version", pkg, fixture_b64("version043.minisig"), 200,
       "The update was signed for version 0.4.3 but the update endpoint announced version 0.4.2. "
       "The endpoint "
       "response may have been tampered with to force installing a different release."},
      {"not Base64", pkg, "%%%", 200, "Invalid symbol 37, offset 0."},
  };
  // root_ is not reset between cases, so each case also proves that the earlier ones left nothing
  // behind.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events_.clear();
    auto offer = offer_for(c.package, c.signature, c.status);
    const Error e = updater_fetch_and_install(offer);
    EXPECT_EQ(e.text, c.error);
    // No event at all: before-exit is not reached on any of these failures.
    EXPECT_TRUE(events_.empty());
    EXPECT_TRUE(left_in_root().empty());
  }
}

TEST_F(Install, UnknownKindAndFailedLaunch) {
  const std::string script_pkg = "#!/bin/sh\necho not a known kind\n";
  // A properly signed package that is neither an installer nor an archive is still refused.
  auto offer = offer_for(script_pkg, minisign_sign_b64(script_pkg, "timestamp:1\tversion:0.4.2"));
  EXPECT_EQ(updater_fetch_and_install(offer).text, "invalid updater binary format");
  EXPECT_TRUE(left_in_root().empty());

  launch_error_ = "no application is associated with the installer";
  // A signature whose trusted comment has no version still gets as far as the launch.
  offer = offer_for(fixture("package.exe"), fixture_b64("noversion.minisig"));
  EXPECT_EQ(updater_fetch_and_install(offer).text,
            "no application is associated with the installer");
  // A failed launch records no exit, and the update folder is removed.
  EXPECT_EQ(events_, (std::vector<std::string>{"before-exit", "launch"}));
  EXPECT_TRUE(left_in_root().empty()) << "the update folder is deleted after a failed start";
}

TEST_F(Install, ZipPackages) {
  const std::string zip =
      make_zip({{"notes.txt", "n"}, {"VELUNA_0.4.2_x64-setup.exe", "MZ", ZipEntry::File, 0755}});
  auto offer = offer_for(zip, minisign_sign_b64(zip, "timestamp:1\tversion:0.4.2"));
  (void)updater_fetch_and_install(offer);
  ASSERT_TRUE(launched_);
  EXPECT_EQ(launched_->command.filename(), "VELUNA_0.4.2_x64-setup.exe");
  EXPECT_EQ(events_.back(), "exit");

  // The first run's installer folder stays on success, so root_ and the records are reset before
  // the failure cases.
  fs::remove_all(root_);
  fs::create_directory(root_);
  launched_.reset();
  events_.clear();
  // An archive whose only entry is setup.EXE is reported as holding no binary for the target.
  const std::string no_exe = make_zip({{"setup.EXE", "MZ"}});
  offer = offer_for(no_exe, minisign_sign_b64(no_exe, "timestamp:1\tversion:0.4.2"));
  EXPECT_EQ(updater_fetch_and_install(offer).text,
            "binary for the current target not found in the archive");
  EXPECT_FALSE(launched_);
  EXPECT_TRUE(left_in_root().empty());

  // An entry name that climbs out of the extraction folder makes the archive invalid.
  const std::string slip = make_zip({{"../../escape.exe", "MZ"}});
  offer = offer_for(slip, minisign_sign_b64(slip, "timestamp:1\tversion:0.4.2"));
  // rfind at position 0 is a prefix check on the error text.
  EXPECT_EQ(updater_fetch_and_install(offer).text.rfind("invalid Zip archive: ", 0), 0u);
  EXPECT_TRUE(left_in_root().empty());
  // Nothing was written outside the temporary root, above the extraction folder.
  EXPECT_FALSE(fs::exists(root_.parent_path() / "escape.exe"));
}

// The download address must be https, like the endpoints, unless the insecure-transport setting is
// on.
TEST_F(Install, PackageOnlyOverHttpsUnlessAllowed) {
  auto offer = offer_for(fixture("package.exe"), fixture_b64("good.minisig"));
  offer.download_url = "http://h/VELUNA-0.4.2.exe";
  EXPECT_EQ(updater_fetch_and_install(offer).text,
            "The update package address must use a secure protocol like `https`.");
  // The refusal comes before any client request.
  EXPECT_TRUE(script_->requests.empty()) << "nothing is asked in clear text";
  EXPECT_TRUE(events_.empty());
  EXPECT_TRUE(left_in_root().empty());

  offer.updater.settings.dangerous_insecure_transport_protocol = true;
  (void)updater_fetch_and_install(offer);
  ASSERT_EQ(script_->requests.size(), 1u);
  EXPECT_EQ(script_->requests[0].url, "http://h/VELUNA-0.4.2.exe");
  EXPECT_EQ(events_, (std::vector<std::string>{"before-exit", "launch", "exit"}));
}

TEST_F(Install, FailuresOnTheWayInLeaveNothingBehind) {
  const std::string pkg = fixture("package.exe");
  // A body that breaks off after its first pieces, and a temporary folder that is gone.
  auto offer = offer_for(pkg, fixture_b64("good.minisig"));
  // FakeClient delivers every piece of the package and then reports the break, so the staged bytes
  // exist when the failure comes.
  script_->answers = {Scripted{std::nullopt, 200, pkg, std::string("connection reset")}};
  EXPECT_EQ(updater_fetch_and_install(offer).text, "connection reset");
  EXPECT_TRUE(left_in_root().empty());

  offer = offer_for(pkg, fixture_b64("good.minisig"));
  offer.updater.env.temp_root = root_ / "missing";
  // The expected text is this system's error for a missing parent folder: ENOENT on Linux,
  // ERROR_PATH_NOT_FOUND on Windows.
  EXPECT_EQ(updater_fetch_and_install(offer).text, os_error_text(missing_parent_folder_error()));
  EXPECT_TRUE(left_in_root().empty());
}

}  // namespace
}  // namespace veluna
