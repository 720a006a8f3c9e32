// Builders of the fourteen shell catalogues, one per catalogue key.
#pragma once

#include "config/manifest.h"

namespace veluna::catalogues {

// Name of the command that reports the version of the shell itself.
inline constexpr std::string_view SHELL_VERSION_COMMAND = "shell_version";

[[nodiscard]] AccessManifest core_manifest();
[[nodiscard]] AccessManifest core_app_manifest();
[[nodiscard]] AccessManifest core_event_manifest();
[[nodiscard]] AccessManifest core_image_manifest();
[[nodiscard]] AccessManifest core_menu_manifest();
[[nodiscard]] AccessManifest core_path_manifest();
[[nodiscard]] AccessManifest core_resources_manifest();
[[nodiscard]] AccessManifest core_tray_manifest();
[[nodiscard]] AccessManifest core_webview_manifest();
[[nodiscard]] AccessManifest core_window_manifest();
[[nodiscard]] AccessManifest dialog_manifest();
[[nodiscard]] AccessManifest opener_manifest();
[[nodiscard]] AccessManifest updater_manifest();
[[nodiscard]] AccessManifest window_state_manifest();

}  // namespace veluna::catalogues
