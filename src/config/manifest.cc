#include "config/manifest.h"

#include <array>

#include "config/catalogues/catalogues.h"
#include "config/catalogues/rule.h"

namespace veluna {

namespace {
// The commands that the program's page-command handler serves, in the map
// order of their permissions.
constexpr std::array<std::string_view, 4> APP_COMMANDS = {
    "download_folder_clear",
    "download_folder_get",
    "download_folder_pick",
    "open_downloaded",
};
}  // namespace

AccessManifest build_app_manifest() {
  AccessManifest m;  // no default set, no permission sets, no scope schema
  catalogues::add_rule_permissions(m.permissions, APP_COMMANDS);
  return m;
}

ManifestMap build_manifest_map() {
  ManifestMap map;
  (void)sorted_map_insert(map, std::string(APP_MANIFEST_KEY), build_app_manifest());
  catalogues::add_shell_catalogues(map);
  return map;
}

}  // namespace veluna
