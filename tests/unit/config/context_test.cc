/*
 * Checks the application context as start-up builds it: the configuration record, the package
 * metadata, the assets and the access authority. Each part is compared with the deployment
 * constants and with fixed values. Every test reads the one context shared by the binary, except
 * the last, which builds a second context and compares the parts that must agree.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "config/context.h"
#include "veluna/deployment.h"
#include "unit/config/built_context.h"

namespace veluna {
namespace {

const AppContext& context() { return built_context(); }

const std::string APP(APP_HOST);

TEST(ConfigRecord, IdentityAndCapability) {
  const ApplicationConfig& c = context().config;
  EXPECT_EQ(c.product_name, std::optional<std::string>("VELUNA"));
  EXPECT_EQ(c.version, std::optional<std::string>("0.4.1"));
  EXPECT_EQ(c.identifier, "com.harvane.wrel");
  EXPECT_FALSE(c.schema_reference.has_value());
  EXPECT_FALSE(c.main_executable_name.has_value());
  ASSERT_EQ(c.app.security.capabilities.size(), 1u);
  EXPECT_EQ(c.app.security.capabilities[0].identifier, "window-chrome");
  EXPECT_TRUE(c.app.declared_windows.empty());
  EXPECT_FALSE(c.app.global_page_api);
  EXPECT_FALSE(c.app.security.asset_protocol.enabled);
  EXPECT_FALSE(c.app.security.content_security_policy.has_value());
  EXPECT_EQ(c.bundle.icon_files, (std::vector<std::string>{"icons/icon.png", "icons/icon.ico"}));
}

TEST(ConfigRecord, DevAndFrontendAddressesAreEqualRemoteRoots) {
  const BuildSection& b = context().config.build;
  // The dev and frontend addresses are the same parsed URL: https on the app host with the default
  // port left out, so the port field is empty and the href ends in the root slash.
  EXPECT_EQ(b.dev_url, b.frontend_url);
  EXPECT_EQ(b.frontend_url.scheme, "https");
  EXPECT_EQ(b.frontend_url.host, std::optional<std::string>(APP));
  EXPECT_EQ(b.frontend_url.path, "/");
  EXPECT_FALSE(b.frontend_url.port.has_value());
  EXPECT_EQ(b.frontend_url.href, "https://" + APP + "/");
}

TEST(ConfigRecord, UpdaterIsTheOnlyFacilityConfiguration) {
  const auto& plugins = context().config.plugin_config;
  ASSERT_EQ(plugins.size(), 1u);
  const nlohmann::json& updater = plugins.at("updater");
  // A public key of 152 characters, which the expected JSON below embeds verbatim.
  EXPECT_EQ(std::string(UPDATER_PUBKEY).size(), 152u);
  const std::string expected =
      R"({"endpoints":["https://)" + APP + R"(/downloads/latest.json"],"pubkey":")" +
      std::string(UPDATER_PUBKEY) + R"(","windows":{"installMode":"passive"}})";
  // dump() writes object keys in sorted order and with no spaces, so the expected text must list
  // endpoints, pubkey and windows in that order.
  EXPECT_EQ(updater.dump(), expected);
}

TEST(PackageMetadata, VersionTextAndParsedVersionAgree) {
  const PackageMetadata& p = context().package;
  EXPECT_EQ(p.product_name, "VELUNA");
  EXPECT_EQ(p.version, (Version{0, 4, 1, {}, {}}));
  // The parsed version, printed back, must equal the config's version text, so the text and the
  // record cannot drift apart.
  EXPECT_EQ(p.version.to_string(), *context().config.version);
  EXPECT_EQ(p.authors, "");
  EXPECT_EQ(p.description, "Harvane Construction VELUNA desktop");
  EXPECT_EQ(p.package_name, "wrel-desktop");
}

TEST(AppContext, AbsentPartsAndEmptyAssets) {
  const AppContext& ctx = context();
  EXPECT_FALSE(ctx.auxiliary_data.has_value());
  EXPECT_FALSE(ctx.facility_page_scripts.has_value());
  // No icon reader in this binary's build: the context is complete without one.
  EXPECT_FALSE(ctx.default_window_icon.has_value());
  ASSERT_NE(ctx.assets, nullptr);
  EXPECT_TRUE(ctx.assets->empty());
  // Lookups for the empty path, the root, both index forms, a route and a parent-relative path
  // find neither an asset nor CSP hashes.
  for (std::string_view path : {"", "/", "index.html", "/index.html", "/desktop", "../x"}) {
    EXPECT_EQ(ctx.assets->find(path), nullptr) << path;
    EXPECT_EQ(ctx.assets->page_csp_hashes(path), nullptr) << path;
  }
}

TEST(AccessTable, ManifestsAndEmptyParts) {
  const AccessAuthority& a = context().authority;
  EXPECT_EQ(a.manifest_map, build_manifest_map());
  ASSERT_EQ(a.manifest_map.size(), 15u);
  // Keys are sorted, and '_' (0x5F) sorts before the lowercase letters (from 0x61), so
  // "__app-acl__" comes first.
  EXPECT_EQ(a.manifest_map.begin()->first, "__app-acl__");
  EXPECT_EQ(a.manifest_map.rbegin()->first, "window-state");
  // There are no denials, no command or global scopes and no cached scope values.
  EXPECT_TRUE(a.denied_grants.empty());
  EXPECT_TRUE(a.command_scopes.empty());
  EXPECT_TRUE(a.global_scopes.empty());
  EXPECT_TRUE(a.command_scope_cache.empty());
  EXPECT_TRUE(a.global_scope_cache.with([](const ScopeStore& s) { return s.values.empty(); }));
  EXPECT_TRUE(a.has_program_manifest);
}

TEST(AccessTable, TenCommandsWithFiveGrantsEach) {
  const AccessAuthority& a = context().authority;
  std::vector<std::string> keys;
  for (const auto& [k, v] : a.allowed_grants) keys.push_back(k);
  // Map keys come out in the map's iteration order, so GRANTED_COMMANDS must be listed in that
  // same order.
  EXPECT_EQ(keys, std::vector<std::string>(GRANTED_COMMANDS.begin(), GRANTED_COMMANDS.end()));

  std::vector<std::string> remote = {"https://" + APP + "/*"};
  for (std::string_view h : SIGN_IN_HOSTS) remote.push_back("https://" + std::string(h) + "/*");

  std::set<const UrlPattern*> url_patterns;
  for (const auto& [command, grants] : a.allowed_grants) {
    // Grant 0 is local content; grants 1 to 4 are remote and follow the order of remote, with the
    // app host first and then each sign-in host.
    ASSERT_EQ(grants.size(), 5u) << command;
    EXPECT_TRUE(std::holds_alternative<LocalOrigin>(grants[0].origin));
    for (std::size_t i = 0; i < grants.size(); ++i) {
      const CommandGrant& g = grants[i];
      ASSERT_EQ(g.window_patterns.size(), 1u);
      EXPECT_EQ(g.window_patterns[0].text(), "main");
      EXPECT_TRUE(g.webview_patterns.empty());
      EXPECT_FALSE(g.scope_id.has_value());
      if (i == 0) continue;
      const auto* r = std::get_if<RemoteOrigin>(&g.origin);
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r->text, remote[i - 1]);
      ASSERT_NE(r->pattern, nullptr);
      EXPECT_EQ(r->pattern->text(), remote[i - 1]);
      url_patterns.insert(r->pattern.get());
    }
  }
  // The pattern addresses are counted as distinct: 10 commands times 4 remote grants gives 40, so
  // no two grants share a compiled pattern object.
  EXPECT_EQ(url_patterns.size(), 40u) << "every grant compiles its own pattern";
}

TEST(AccessTable, EveryGrantedCommandHasAnAllowPermission) {
  const ManifestMap& m = context().authority.manifest_map;
  const auto& app = m.at("__app-acl__").permissions;
  for (std::string_view c : GRANTED_COMMANDS) {
    if (c.starts_with("plugin:")) continue;
    // For example, download_folder_pick becomes allow-download-folder-pick, whose permission must
    // allow that one command and no other.
    std::string id = "allow-" + std::string(c);
    std::replace(id.begin(), id.end(), '_', '-');
    ASSERT_TRUE(app.contains(id)) << id;
    EXPECT_EQ(app.at(id).allowed_commands, std::vector<std::string>{std::string(c)});
  }
}

// Only the config, the package and the manifest map are compared between the two builds.
TEST(AppContext, TwoBuildsAreEqual) {
  Result<AppContext> again = create_app_context();
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->config, context().config);
  EXPECT_EQ(again->package, context().package);
  EXPECT_EQ(again->authority.manifest_map, context().authority.manifest_map);
}

}  // namespace
}  // namespace veluna
