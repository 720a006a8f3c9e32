/*
 * Checks how the shell treats each address a webview tries to open, using one shared table.
 * guard_navigation says whether an in-place navigation may load, and it may pass the address to
 * the system opener. route_new_window refuses every new window, loads permitted addresses into the
 * main window and sends the same external ones to the opener. Each case builds a fresh Fixture,
 * whose fake::reset clears the opener and window logs, so each case counts only its own calls.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "fakes/fake_shell.h"
#include "veluna/deployment.h"
#include "window/navigation.h"

namespace veluna {
namespace {

using fake::FakeApp;
using fake::FakeOpener;

const std::string APP(APP_HOST);

// Passing each byte through unsigned char keeps std::toupper defined for bytes above 0x7F; the
// upper-case host checks that host matching ignores letter case.
std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

// One address: what the navigation hook answers and what reaches the system opener.
struct NavCase {
  std::string address;
  bool loads;                         // guard_navigation's answer
  // An empty optional asserts that the opener is never called; a value asserts exactly one call
  // carrying that text.
  std::optional<std::string> opened;  // the text handed to the opener
};

std::vector<NavCase> navigation_cases() {
  // On the app host, https loads with or without the default port 443. Port 8443, plain http, a
  // subdomain or a trailing-dot host is refused and passed to the opener. Blob addresses load
  // whatever their inner host. about, data, file, ftp and javascript are refused and go nowhere;
  // mailto and tel are refused and opened.
  std::vector<NavCase> cases = {
      {"https://" + APP + "/desktop", true, {}},
      {"https://" + APP + "/desktop/projects?id=7#tab", true, {}},
      {"https://" + APP + ":443/x", true, {}},
      {"https://" + upper(APP) + "/desktop", true, {}},
      {"https://" + APP + ":8443/x", false, "https://" + APP + ":8443/x"},
      {"http://" + APP + "/desktop", false, "http://" + APP + "/desktop"},
      {"https://extra." + APP + "/", false, "https://extra." + APP + "/"},
      {"https://" + APP + "./", false, "https://" + APP + "./"},
      {"https://outside.example.test/page", false, "https://outside.example.test/page"},
      {"blob:https://" + APP + "/5f0c", true, {}},
      {"blob:https://outside.example.test/5f0c", true, {}},
      {"about:blank", false, {}},
      {"data:text/html,<p>x</p>", false, {}},
      {"file:///etc/passwd", false, {}},
      {"ftp://ftp.example.test/file", false, {}},
      {"mailto:someone@example.test", false, "mailto:someone@example.test"},
      {"tel:+82-2-1234-5678", false, "tel:+82-2-1234-5678"},
      {"javascript:alert(1)", false, {}},
  };
  // Each sign-in host follows the same port and scheme rules as the app host: the default port
  // loads, while :444 or http is refused and opened.
  for (std::string_view host : SIGN_IN_HOSTS) {
    std::string h(host);
    cases.push_back({"https://" + h + "/login?x=1", true, {}});
    cases.push_back({"https://" + h + ":443/login", true, {}});
    cases.push_back({"https://" + h + ":444/login", false, "https://" + h + ":444/login"});
    cases.push_back({"http://" + h + "/login", false, "http://" + h + "/login"});
  }
  return cases;
}

struct Fixture {
  std::shared_ptr<FakeApp> app;
  FakeOpener* opener;
  fake::FakeWindow* main = nullptr;

  explicit Fixture(bool with_main = true) {
    fake::reset();
    auto builder = shell_new_app();
    shell_add_plugin(builder, std::make_unique<FakeOpener>());
    app = FakeApp::create(std::move(builder));
    // Fetched back from the app because the unique_ptr was moved into the builder; tests read its
    // opened log and set its fail text through this pointer.
    opener = app->facility<FakeOpener>();
    if (with_main) {
      WindowOptions o;
      o.label = "main";
      (void)app->create_webview_window(o);
      main = app->window("main");
    }
  }
};

TEST(Navigation, GuardTable) {
  for (const auto& c : navigation_cases()) {
    Fixture f;
    auto url = parse_url(c.address);
    ASSERT_TRUE(url.ok()) << c.address;
    EXPECT_EQ(guard_navigation(*f.app, *url), c.loads) << c.address;
    std::vector<std::string> expected_opened;
    if (c.opened) expected_opened.push_back(*c.opened);
    EXPECT_EQ(f.opener->opened, expected_opened) << c.address;
    // The guard only answers; a true answer must not make it load the address into the main window
    // itself.
    EXPECT_TRUE(f.main->loaded_urls.empty()) << c.address;
  }
}

TEST(Navigation, NewWindowsAlwaysDeniedAndRouted) {
  for (const auto& c : navigation_cases()) {
    Fixture f;
    auto url = parse_url(c.address);
    ASSERT_TRUE(url.ok()) << c.address;
    EXPECT_EQ(route_new_window(*f.app, *url, WindowFeatures{}), NewWindowAnswer::Deny) << c.address;
    std::vector<std::string> expected_loaded;
    // Expects the parsed href rather than the raw text, so the main window must receive whatever
    // form parse_url gives the address.
    if (c.loads) expected_loaded.push_back(url->href);
    EXPECT_EQ(f.main->loaded_urls, expected_loaded) << c.address;
    std::vector<std::string> expected_opened;
    if (c.opened) expected_opened.push_back(*c.opened);
    EXPECT_EQ(f.opener->opened, expected_opened) << c.address;
  }
}

// Without a main window even an app address is neither loaded nor opened; main stays nullptr here,
// so only the opener log is checked.
TEST(Navigation, NewWindowWithoutMainDoesNothingButDeny) {
  Fixture f(/*with_main=*/false);
  auto url = parse_url("https://" + APP + "/desktop");
  EXPECT_EQ(route_new_window(*f.app, *url, WindowFeatures{}), NewWindowAnswer::Deny);
  EXPECT_TRUE(f.opener->opened.empty());
}

TEST(Navigation, OpenerFailureChangesNothing) {
  Fixture f;
  // A non-empty fail text makes the fake opener report that error; both hooks must still give
  // their usual answers, and both attempts are still logged.
  f.opener->fail = "Operation not supported";
  auto url = parse_url("mailto:someone@example.test");
  EXPECT_FALSE(guard_navigation(*f.app, *url));
  EXPECT_EQ(route_new_window(*f.app, *url, WindowFeatures{}), NewWindowAnswer::Deny);
  EXPECT_EQ(f.opener->opened.size(), 2u);
}

TEST(Navigation, UnreadableAddressesNeverReachTheHooks) {
  // The shell lets such a navigation go on and refuses such a new window without
  // asking; here: the parser indeed refuses them.
  for (std::string text :
       {"https://exa mple.test/", "https://[::1/", "http://", "not an address", ""}) {
    // The empty string is included, so parse_url must fail on it rather than yield an empty
    // address.
    EXPECT_FALSE(parse_url(text).ok()) << text;
  }
}

// http counts as external while ftp and blob do not; wss on the app host is not an app address,
// and the app host and sign-in hosts never match each other's test.
TEST(Navigation, SchemeAndHostTests) {
  auto u = [](const std::string& s) { return parse_url(s).value(); };
  EXPECT_TRUE(has_external_scheme(u("tel:1")));
  EXPECT_TRUE(has_external_scheme(u("http://" + APP + "/")));
  EXPECT_FALSE(has_external_scheme(u("ftp://" + APP + "/")));
  EXPECT_FALSE(has_external_scheme(u("blob:https://" + APP + "/x")));
  EXPECT_FALSE(is_app_url(u("wss://" + APP + "/")));
  EXPECT_FALSE(is_sign_in_url(u("https://" + APP + "/")));
  EXPECT_FALSE(is_app_url(u("https://" + std::string(SIGN_IN_HOSTS[0]) + "/")));
}

}  // namespace
}  // namespace veluna
