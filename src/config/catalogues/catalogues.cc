/*
 * Registers the shell catalogues in a manifest map by walking a fixed table of keys and builder
 * functions. Each builder is called once per registration, so every call makes fresh manifests.
 */
#include "config/catalogues/catalogues.h"

#include <array>
#include <string>

#include "config/catalogues/builders.h"

namespace veluna::catalogues {

namespace {
// Plain function pointers keep the table a constexpr array.
struct Entry {
  std::string_view key;
  AccessManifest (*build)();
};

// In key order, which is also the order of insertion.
constexpr std::array<Entry, 14> SHELL_CATALOGUES = {{
    {"core", core_manifest},
    {"core:app", core_app_manifest},
    {"core:event", core_event_manifest},
    {"core:image", core_image_manifest},
    {"core:menu", core_menu_manifest},
    {"core:path", core_path_manifest},
    {"core:resources", core_resources_manifest},
    {"core:tray", core_tray_manifest},
    {"core:webview", core_webview_manifest},
    {"core:window", core_window_manifest},
    {"dialog", dialog_manifest},
    {"opener", opener_manifest},
    {"updater", updater_manifest},
    {"window-state", window_state_manifest},
}};
}  // namespace

// The result of each insert is discarded.
void add_shell_catalogues(ManifestMap& map) {
  for (const Entry& e : SHELL_CATALOGUES) {
    (void)sorted_map_insert(map, std::string(e.key), e.build());
  }
}

}  // namespace veluna::catalogues
