/*
 * Checks the access decision for page calls: which route a command takes from a given window and
 * page URL, and the exact text of a refusal. Most tests go through check, which parses the URL and
 * asks the one context shared by the binary. A hand-made authority covers a denial and the absence
 * of the program's manifest. The local-content rule is tested on its own against the frontend
 * address.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/access.h"
#include "config/context.h"
#include "veluna/deployment.h"
#include "unit/config/built_context.h"

namespace veluna {
namespace {

// Turns a view into a string so that "+" can join it with literals and other strings.
std::string host(std::string_view h) { return std::string(h); }
const std::string APP = host(APP_HOST);

const AppContext& context() { return built_context(); }

// The web view label defaults to "main", so in most calls only the window label varies.
AccessDecision check(std::string_view command, std::string_view window, std::string_view url,
                     std::string_view webview = "main") {
  Result<Url> page = parse_url(url);
  EXPECT_TRUE(page.ok()) << url;
  return check_page_command(context(), PageCall{command, window, webview, page.value()});
}

// Three forms of the app address, plus two forms for each sign-in host. Path, query, fragment and
// an explicit default port must not change the decision.
std::vector<std::string> allowed_pages() {
  std::vector<std::string> pages = {
      "https://" + APP + "/desktop?tab=files#top",  // local content, grant 1
      "https://" + APP + "/",
      "https://" + APP + ":443/any/deep/path",  // default port written out
  };
  for (std::string_view h : SIGN_IN_HOSTS) {
    pages.push_back("https://" + host(h) + "/oauth2/authorize?client_id=x#frag");
    pages.push_back("https://" + host(h));
  }
  return pages;
}

// Commands with the "plugin:" prefix take the facility route and all others take the handler
// route; a passing decision carries an empty refusal.
TEST(AccessCheck, EveryGrantedCommandFromEveryAllowedPageGoesOn) {
  for (std::string_view command : GRANTED_COMMANDS) {
    const bool plugin = command.starts_with("plugin:");
    for (const std::string& page : allowed_pages()) {
      AccessDecision d = check(command, "main", page);
      EXPECT_EQ(d.route, plugin ? AccessRoute::facility : AccessRoute::handler)
          << command << " from " << page;
      EXPECT_EQ(d.refusal, "");
    }
  }
}

struct Refused {
  std::string command;
  std::string window;
  std::string url;
};

TEST(AccessCheck, RefusalsCarryTheExactText) {
  const std::string sign_in = host(SIGN_IN_HOSTS[0]);
  // Every refusal carries the same text whatever its cause: a wrong window, a wrong page or a
  // command without a grant. For the empty command the text is "Command  not allowed by ACL", with
  // two spaces. Matching is exact, so a change of case, a trailing space, a trailing dot on the
  // host, a non-default port or a subdomain each leads to a refusal.
  const std::vector<Refused> cases = {
      // Window labels: exact and case-sensitive.
      {"download_folder_pick", "Main", "https://" + APP + "/desktop"},
      {"download_folder_pick", "MAIN", "https://" + sign_in + "/"},
      {"download_folder_pick", "main2", "https://" + APP + "/desktop"},
      {"download_folder_pick", "", "https://" + APP + "/desktop"},
      {"plugin:window|close", "other", "https://" + APP + "/desktop"},
      // Pages outside the table.
      {"download_folder_pick", "main", "http://" + APP + "/desktop"},
      {"download_folder_pick", "main", "https://" + APP + ":8443/desktop"},
      {"download_folder_pick", "main", "https://sub." + APP + "/desktop"},
      {"download_folder_pick", "main", "https://" + APP + "./desktop"},
      {"download_folder_pick", "main",
       "blob:https://" + APP + "/5f0c7a1e-2b1d-4d3e-9f1a-0c2b3d4e5f60"},
      {"download_folder_pick", "main", "https://" + APP + ".evil.example/"},
      {"download_folder_pick", "main", "https://evil.example/" + APP},
      {"download_folder_pick", "main", "http://" + sign_in + "/"},
      {"download_folder_pick", "main", "https://" + sign_in + ":8443/"},
      {"download_folder_pick", "main", "https://x." + sign_in + "/"},
      {"plugin:window|minimize", "main", "wss://" + APP + "/"},
      {"open_downloaded", "main", "about:blank"},
      {"open_downloaded", "main", "data:text/html,hi"},
      {"open_downloaded", "main", "file:///tmp/x.html"},
      // Commands without a grant.
      {"plugin:opener|open_url", "main", "https://" + APP + "/desktop"},
      {"plugin:dialog|message", "main", "https://" + APP + "/desktop"},
      {"plugin:dialog|message", "main", "https://" + sign_in + "/"},
      {"Download_folder_pick", "main", "https://" + APP + "/desktop"},
      {"close", "main", "https://" + APP + "/desktop"},
      {"plugin:window|internal_toggle_maximize", "main", "https://" + APP + "/desktop"},
      {"plugin:window|set_title", "main", "https://" + APP + "/desktop"},
      {"plugin:window|close ", "main", "https://" + APP + "/desktop"},
      {"", "main", "https://" + APP + "/desktop"},
  };
  for (const Refused& c : cases) {
    AccessDecision d = check(c.command, c.window, c.url);
    EXPECT_EQ(d.route, AccessRoute::refused) << c.command << " / " << c.window << " / " << c.url;
    EXPECT_EQ(d.refusal, "Command " + c.command + " not allowed by ACL") << c.url;
  }
}

TEST(AccessCheck, WebviewLabelAloneDoesNotGrant) {
  // The grants name windows only: a web view called "main" in another window is refused.
  AccessDecision d = check("download_folder_get", "popup", "https://" + APP + "/", "main");
  EXPECT_EQ(d.route, AccessRoute::refused);
}

// The channel data command reaches the facility even from an unknown window and a page outside
// every grant.
TEST(AccessCheck, ChannelDataCommandNeedsNoGrant) {
  AccessDecision d = check(CHANNEL_FETCH_COMMAND, "other", "https://evil.example/");
  EXPECT_EQ(d.route, AccessRoute::facility);
}

TEST(LocalContent, FrontendSchemeHostAndPortAndShellProtocol) {
  LocalContentRule rule = local_content_rule(context().config.build.frontend_url);
  // With "assets" registered, assets.localhost counts as local over both http and https, while an
  // unregistered name such as other.localhost does not.
  rule.registered_protocols = {"assets"};
  // The frontend origin stays local with the default port 443 written out or with user info, and
  // veluna.localhost is local only over http.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://" + APP + "/desktop", true},
      {"https://" + APP + ":443/", true},
      {"https://user:pw@" + APP + "/", true},
      {"https://" + APP + ":444/", false},
      {"http://" + APP + "/", false},
      {"https://" + APP + "./", false},
      {"http://veluna.localhost/index.html", true},
      {"https://veluna.localhost/index.html", false},
      {"https://assets.localhost/x", true},
      {"http://assets.localhost/x", true},
      {"https://other.localhost/x", false},
      {"blob:https://" + APP + "/abc", false},
      {"https://" + host(SIGN_IN_HOSTS[1]) + "/", false},
  };
  for (const auto& [url, local] : cases) {
    Result<Url> page = parse_url(url);
    ASSERT_TRUE(page.ok()) << url;
    EXPECT_EQ(rule.is_local(page.value()), local) << url;
  }
}

// A table with a denial and without the program's own manifest: steps 1 and 4.
AccessAuthority hand_made_table() {
  AccessAuthority a;
  // The allowed grants come from the deployment hosts; only the denial and the manifest flag are
  // set by hand.
  Result<SortedMap<std::vector<CommandGrant>>> grants =
      build_allowed_grants(APP_HOST, SIGN_IN_HOSTS);
  EXPECT_TRUE(grants.ok());
  a.allowed_grants = std::move(grants).value();
  // Deny download_folder_clear to local content, for any window.
  std::vector<CommandGrant> deny;
  // A local-origin entry with empty window and web view lists and no scope, keyed by the command
  // name; the result of the insert is discarded.
  deny.push_back(CommandGrant{LocalOrigin{}, {}, {}, std::nullopt});
  (void)sorted_map_insert(a.denied_grants, std::string("download_folder_clear"), std::move(deny));
  // With the flag cleared, local content may reach non-plugin commands that have no grant, which
  // the test below relies on.
  a.has_program_manifest = false;
  return a;
}

TEST(AccessCheck, DenialWinsByOriginAndProgramCommandsPassWithoutManifest) {
  AccessAuthority a = hand_made_table();
  LocalContentRule rule = local_content_rule(context().config.build.frontend_url);
  auto decide = [&](std::string_view command, std::string_view window, std::string_view url) {
    Result<Url> page = parse_url(url);
    EXPECT_TRUE(page.ok());
    // The web view label is empty here, so only the window label can match a grant.
    return check_page_command(a, rule, PageCall{command, window, "", page.value()}).route;
  };
  const std::string local = "https://" + APP + "/";
  const std::string remote = "https://" + host(SIGN_IN_HOSTS[2]) + "/";
  // The denial matches by origin: the local page is refused, while the remote sign-in page still
  // reaches the handler through its allowed grant for main.
  EXPECT_EQ(decide("download_folder_clear", "main", local), AccessRoute::refused);
  EXPECT_EQ(decide("download_folder_clear", "main", remote), AccessRoute::handler);
  // Without the program's manifest, local content may call any non-plugin command.
  EXPECT_EQ(decide("anything_else", "any-window", local), AccessRoute::handler);
  // The fallback does not extend to remote pages or to plugin commands.
  EXPECT_EQ(decide("anything_else", "main", remote), AccessRoute::refused);
  EXPECT_EQ(decide("plugin:dialog|message", "main", local), AccessRoute::refused);
}

}  // namespace
}  // namespace veluna
