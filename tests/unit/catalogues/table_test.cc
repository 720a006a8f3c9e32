// The manifest map against the catalogue figures: counts, first and last
// identifiers, default sets, the naming rule and its five departures.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "config/manifest.h"

namespace veluna {
namespace {

using Members = std::vector<std::string>;

// One row per catalogue, in the byte order the map iterates in, since FifteenCataloguesInKeyOrder
// compares the row keys with the map's keys in sequence.
struct CatalogueFigures {
  std::string key;
  // Number of permissions. first and last are the lowest and highest permission keys in byte
  // order.
  size_t permissions;
  std::string first;  // empty when the catalogue has no permissions
  std::string last;
  std::optional<Members> default_members;  // nullopt: no default set
};

// Built once on first call and kept for the rest of the process. The permission counts add up to
// 369 and the default member lists to 114, the totals that TotalsOverAllCatalogues expects.
const std::vector<CatalogueFigures>& figures() {
  static const std::vector<CatalogueFigures> table = {
      {"__app-acl__", 8, "allow-download-folder-clear", "deny-open-downloaded", std::nullopt},
      {"core", 0, "", "",
       Members{"core:path:default", "core:event:default", "core:window:default",
               "core:webview:default", "core:app:default", "core:image:default",
               "core:resources:default", "core:menu:default", "core:tray:default"}},
      {"core:app", 32, "allow-app-hide", "deny-version",
       Members{"allow-version", "allow-name", "allow-shell-version", "allow-identifier",
               "allow-bundle-type", "allow-register-listener", "allow-remove-listener",
               "allow-supports-multiple-windows"}},
      {"core:event", 8, "allow-emit", "deny-unlisten",
       Members{"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}},
      {"core:image", 10, "allow-from-bytes", "deny-size",
       Members{"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"}},
      {"core:menu", 44, "allow-append", "deny-text",
       Members{"allow-new", "allow-append", "allow-prepend", "allow-insert", "allow-remove",
               "allow-remove-at", "allow-items", "allow-get", "allow-popup",
               "allow-create-default", "allow-set-as-app-menu", "allow-set-as-window-menu",
               "allow-text", "allow-set-text", "allow-is-enabled", "allow-set-enabled",
               "allow-set-accelerator", "allow-set-as-windows-menu-for-nsapp",
               "allow-set-as-help-menu-for-nsapp", "allow-is-checked", "allow-set-checked",
               "allow-set-icon"}},
      {"core:path", 16, "allow-basename", "deny-resolve-directory",
       Members{"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join",
               "allow-dirname", "allow-extname", "allow-basename", "allow-is-absolute"}},
      {"core:resources", 2, "allow-close", "deny-close", Members{"allow-close"}},
      {"core:tray", 24, "allow-get-by-id", "deny-set-visible",
       Members{"allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon",
               "allow-set-menu", "allow-set-tooltip", "allow-set-title", "allow-set-visible",
               "allow-set-temp-dir-path", "allow-set-icon-as-template",
               "allow-set-icon-with-as-template", "allow-set-show-menu-on-left-click"}},
      {"core:webview", 36, "allow-clear-all-browsing-data", "deny-webview-size",
       Members{"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
               "allow-internal-toggle-devtools"}},
      {"core:window", 158, "allow-activity-name", "deny-unminimize",
       Members{"allow-get-all-windows", "allow-scale-factor", "allow-inner-position",
               "allow-outer-position", "allow-inner-size", "allow-outer-size",
               "allow-is-fullscreen", "allow-is-minimized", "allow-is-maximized",
               "allow-is-focused", "allow-is-decorated", "allow-is-resizable",
               "allow-is-maximizable", "allow-is-minimizable", "allow-is-closable",
               "allow-is-visible", "allow-is-enabled", "allow-title", "allow-current-monitor",
               "allow-primary-monitor", "allow-monitor-from-point", "allow-available-monitors",
               "allow-cursor-position", "allow-theme", "allow-is-always-on-top",
               "allow-activity-name", "allow-scene-identifier",
               "allow-internal-toggle-maximize"}},
      {"dialog", 10, "allow-ask", "deny-save",
       Members{"allow-message", "allow-save", "allow-open"}},
      {"opener", 7, "allow-default-urls", "deny-reveal-item-in-dir",
       Members{"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}},
      {"updater", 8, "allow-check", "deny-install",
       Members{"allow-check", "allow-download", "allow-install", "allow-download-and-install"}},
      {"window-state", 6, "allow-filename", "deny-save-window-state",
       Members{"allow-filename", "allow-restore-state", "allow-save-window-state"}},
  };
  return table;
}

// Takes its argument by value and returns the altered copy, so download_folder_clear becomes
// download-folder-clear.
std::string hyphenated(std::string s) {
  std::replace(s.begin(), s.end(), '_', '-');
  return s;
}

// A permission follows the naming rule when it names exactly one command and
// its identifier is "allow-"/"deny-" + that command with '-' for '_'.
bool follows_rule(const Permission& p) {
  // A permission that names both kinds of command, or none at all like opener's
  // allow-default-urls, falls through to false.
  if (p.allowed_commands.size() == 1 && p.denied_commands.empty())
    return p.identifier == "allow-" + hyphenated(p.allowed_commands[0]);
  if (p.denied_commands.size() == 1 && p.allowed_commands.empty())
    return p.identifier == "deny-" + hyphenated(p.denied_commands[0]);
  return false;
}

class ManifestTable : public ::testing::Test {
 protected:
  // The map is built once for the suite and shared by every ManifestTable test. map() is valid
  // only between these two calls.
  static void SetUpTestSuite() { map_ = new ManifestMap(build_manifest_map()); }
  static void TearDownTestSuite() { delete map_; }
  static const ManifestMap& map() { return *map_; }
  static ManifestMap* map_;
};
ManifestMap* ManifestTable::map_ = nullptr;

// '_' sorts before lowercase letters, so __app-acl__ comes before core, and core comes before
// core:app because a prefix sorts first.
TEST_F(ManifestTable, FifteenCataloguesInKeyOrder) {
  std::vector<std::string> keys, expected;
  for (const auto& [key, m] : map()) keys.push_back(key);
  for (const auto& f : figures()) expected.push_back(f.key);
  EXPECT_EQ(keys, expected);
}

TEST_F(ManifestTable, EachCatalogueMatchesItsFigures) {
  for (const auto& f : figures()) {
    SCOPED_TRACE(f.key);
    auto it = map().find(f.key);
    ASSERT_NE(it, map().end());
    const AccessManifest& m = it->second;
    // ASSERT stops this catalogue on a wrong count, and the guard below keeps begin and rbegin off
    // an empty map such as core's.
    ASSERT_EQ(m.permissions.size(), f.permissions);
    if (f.permissions > 0) {
      EXPECT_EQ(m.permissions.begin()->first, f.first);
      EXPECT_EQ(m.permissions.rbegin()->first, f.last);
    }
    // Both sides must agree before the members are compared, so a missing default set fails here
    // instead of dereferencing an empty optional.
    ASSERT_EQ(m.default_set.has_value(), f.default_members.has_value());
    if (m.default_set) {
      EXPECT_EQ(m.default_set->identifier, "default");
      EXPECT_EQ(m.default_set->description, "");
      EXPECT_EQ(m.default_set->members, *f.default_members);
    }
    EXPECT_TRUE(m.permission_sets.empty());
    EXPECT_FALSE(m.scope_schema.has_value());
  }
}

TEST_F(ManifestTable, TotalsOverAllCatalogues) {
  size_t permissions = 0, members = 0;
  for (const auto& [key, m] : map()) {
    permissions += m.permissions.size();
    if (m.default_set) members += m.default_set->members.size();
  }
  // These totals are the sums of the figures table's permission counts and default member lists,
  // so a change there must be matched here.
  EXPECT_EQ(permissions, 369u);
  EXPECT_EQ(members, 114u);
}

TEST_F(ManifestTable, ExactlyFivePermissionsBreakTheNamingRule) {
  std::set<std::string> breakers;
  for (const auto& [key, m] : map())
    for (const auto& [id, p] : m.permissions)
      if (!follows_rule(p)) breakers.insert(key + " " + id);
  // dialog's ask and confirm permissions name the message command, so their identifiers do not
  // follow the rule. allow-default-urls names no command at all.
  EXPECT_EQ(breakers, (std::set<std::string>{"dialog allow-ask", "dialog allow-confirm",
                                              "dialog deny-ask", "dialog deny-confirm",
                                              "opener allow-default-urls"}));
  const auto& dialog = map().at("dialog").permissions;
  for (const char* id : {"allow-ask", "allow-confirm"})
    EXPECT_EQ(dialog.at(id).allowed_commands, Members{"message"}) << id;
  for (const char* id : {"deny-ask", "deny-confirm"})
    EXPECT_EQ(dialog.at(id).denied_commands, Members{"message"}) << id;
}

TEST_F(ManifestTable, KeyEqualsIdentifierAndNothingBothAllowsAndDenies) {
  for (const auto& [key, m] : map()) {
    for (const auto& [id, p] : m.permissions) {
      SCOPED_TRACE(key + " " + id);
      EXPECT_EQ(id, p.identifier);
      EXPECT_FALSE(!p.allowed_commands.empty() && !p.denied_commands.empty());
      // Together with the check above, this means each permission names at most one command,
      // allowed or denied.
      EXPECT_LE(p.allowed_commands.size() + p.denied_commands.size(), 1u);
    }
  }
}

TEST_F(ManifestTable, RulePermissionsComeInAllowDenyPairs) {
  for (const auto& [key, m] : map()) {
    for (const auto& [id, p] : m.permissions) {
      // Only rule-following allow- permissions are checked. substr(6) drops the six characters of
      // "allow-", so allow-emit looks for deny-emit.
      if (!follows_rule(p) || id.rfind("allow-", 0) != 0) continue;
      const std::string twin = "deny-" + id.substr(6);
      ASSERT_TRUE(m.permissions.contains(twin)) << key << " " << id;
      // The twin must deny exactly the command that the allow permission allows.
      EXPECT_EQ(m.permissions.at(twin).denied_commands, p.allowed_commands);
    }
  }
}

TEST_F(ManifestTable, OptionalFieldsAbsentExceptTheOpenerScopes) {
  for (const auto& [key, m] : map()) {
    for (const auto& [id, p] : m.permissions) {
      SCOPED_TRACE(key + " " + id);
      EXPECT_FALSE(p.description.has_value());
      EXPECT_FALSE(p.denied_scopes.has_value());
      EXPECT_FALSE(p.platforms.has_value());
      EXPECT_FALSE(p.version.has_value());
      // The only permission with allowed scopes, which are checked in detail below.
      if (key == "opener" && id == "allow-default-urls") continue;
      EXPECT_FALSE(p.allowed_scopes.has_value());
    }
  }
  const Permission& urls = map().at("opener").permissions.at("allow-default-urls");
  EXPECT_TRUE(urls.allowed_commands.empty());
  EXPECT_TRUE(urls.denied_commands.empty());
  ASSERT_TRUE(urls.allowed_scopes.has_value());
  EXPECT_EQ(*urls.allowed_scopes,
            (std::vector<nlohmann::json>{{{"url", "mailto:*"}}, {{"url", "tel:*"}},
                                         {{"url", "http://*"}}, {{"url", "https://*"}}}));
  for (const auto& scope : *urls.allowed_scopes) EXPECT_TRUE(scope.is_object());
}

TEST_F(ManifestTable, DefaultSetMembersNameExistingAllowPermissionsOrCoreDefaults) {
  for (const auto& [key, m] : map()) {
    if (!m.default_set) continue;
    for (const std::string& member : m.default_set->members) {
      SCOPED_TRACE(key + " " + member);
      if (key == "core") {
        // "core:<facility>:default" names another catalogue's default set.
        ASSERT_TRUE(member.ends_with(":default"));
        // Dropping the last 8 characters removes ":default", so core:path:default looks up the
        // core:path catalogue.
        auto other = map().find(member.substr(0, member.size() - 8));
        ASSERT_NE(other, map().end());
        EXPECT_TRUE(other->second.default_set.has_value());
      } else {
        // Outside core, members are permission keys of the same catalogue.
        EXPECT_TRUE(member.starts_with("allow-"));
        EXPECT_TRUE(m.permissions.contains(member));
      }
    }
  }
}

TEST_F(ManifestTable, ProgramCatalogueHoldsItsFourCommandsOnly) {
  const AccessManifest& app = map().at("__app-acl__");
  // Rows are built in the map's order: every allow- key sorts before every deny- key, and within
  // each group the four commands are in alphabetical order.
  std::vector<std::pair<std::string, Permission>> rows;
  for (const char* c : {"download_folder_clear", "download_folder_get", "download_folder_pick",
                        "open_downloaded"}) {
    Permission p;
    p.identifier = "allow-" + hyphenated(c);
    p.allowed_commands = {c};
    rows.emplace_back(p.identifier, p);
  }
  for (const char* c : {"download_folder_clear", "download_folder_get", "download_folder_pick",
                        "open_downloaded"}) {
    Permission p;
    p.identifier = "deny-" + hyphenated(c);
    p.denied_commands = {c};
    rows.emplace_back(p.identifier, p);
  }
  // Copying the map into a vector of pairs compares keys, identifiers and commands, in order, with
  // one equality.
  EXPECT_EQ(decltype(rows)(app.permissions.begin(), app.permissions.end()), rows);
  EXPECT_FALSE(app.permissions.contains("open_downloaded"));  // keyed by identifier
}

TEST_F(ManifestTable, WindowCatalogueSplitsAtTheSeventyNinthEntry) {
  const auto& perms = map().at("core:window").permissions;
  // n counts from 1, so at(79) is the 79th key.
  auto at = [&](size_t n) { return std::next(perms.begin(), n - 1)->first; };
  // Keys sort allow- before deny-, so with entry 79 an allow- key and entry 80 a deny- key, the
  // 158 permissions split into exactly 79 allow- and 79 deny- ones.
  EXPECT_EQ(at(79), "allow-unminimize");
  EXPECT_EQ(at(80), "deny-activity-name");
  // Underscores in command names become hyphens in identifiers, so only the hyphenated key exists.
  EXPECT_FALSE(perms.contains("allow-is_always_on_top"));
  EXPECT_TRUE(perms.contains("allow-is-always-on-top"));
}

TEST_F(ManifestTable, ShortestAndLongestIdentifiers) {
  size_t shortest = SIZE_MAX, longest = 0;
  std::set<std::string> longest_ids;
  for (const auto& [key, m] : map())
    for (const auto& [id, p] : m.permissions) {
      shortest = std::min(shortest, id.size());
      // The comma operator records the new length and empties the set, so the next line keeps only
      // ids of the longest length found so far.
      if (id.size() > longest) longest = id.size(), longest_ids.clear();
      if (id.size() == longest) longest_ids.insert(id);
    }
  EXPECT_EQ(shortest, 8u);  // "deny-new", "deny-ask", "deny-get"
  EXPECT_EQ(longest, 35u);
  EXPECT_EQ(longest_ids, (std::set<std::string>{"allow-set-as-windows-menu-for-nsapp",
                                                "allow-set-visible-on-all-workspaces"}));
}

// A second build must equal the suite's shared map, so building depends on no state that changes
// between calls.
TEST_F(ManifestTable, BuiltTheSameEveryTime) { EXPECT_EQ(build_manifest_map(), map()); }

// Keys order by their bytes. Z (0x5A) comes before _ (0x5F), which comes before lowercase letters.
// A key comes before any longer key it prefixes, and a key whose first byte is above 0x7F comes
// after every ASCII key.
TEST(SortedMap, OrdersByBytesWithPrefixFirst) {
  SortedMap<int> m;
  for (const char* k : {"core:app", "\xc3\xa9", "core", "__app-acl__", "Z", "window-state"})
    EXPECT_FALSE(sorted_map_insert(m, k, 0).has_value());
  std::vector<std::string> keys;
  for (const auto& [k, v] : m) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"Z", "__app-acl__", "core", "core:app",
                                            "window-state", "\xc3\xa9"}));
}

TEST(SortedMap, InsertUnderPresentKeyHandsBackThePreviousValue) {
  SortedMap<std::string> m;
  EXPECT_EQ(sorted_map_insert(m, "k", std::string("first")), std::nullopt);
  // A second insert under the same key replaces the value and returns the one it replaced.
  EXPECT_EQ(sorted_map_insert(m, "k", std::string("second")), "first");
  EXPECT_EQ(m.at("k"), "second");
  EXPECT_EQ(m.size(), 1u);
}

}  // namespace
}  // namespace veluna
