// The compiled-in configuration record and package metadata of the application.
// Nothing here is read from a file, the registry or the environment.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "base/semver.h"
#include "base/url.h"

namespace veluna {

inline constexpr std::string_view PRODUCT_NAME = "VELUNA";
inline constexpr std::string_view VERSION_TEXT = "0.4.1";
inline constexpr std::string_view IDENTIFIER = "com.harvane.wrel";
inline constexpr std::string_view WINDOW_CHROME_CAPABILITY = "window-chrome";
inline constexpr std::string_view PACKAGE_DESCRIPTION = "Harvane Construction VELUNA desktop";
inline constexpr std::string_view PACKAGE_NAME = "wrel-desktop";

// A capability named by its identifier only; what it grants lives, resolved, in the
// access table.
struct CapabilityReference {
  std::string identifier;
  bool operator==(const CapabilityReference&) const = default;
};

struct AssetProtocolConfig {
  bool enabled = false;
  std::vector<std::string> allowed_paths;
  bool operator==(const AssetProtocolConfig&) const = default;
};

enum class PageIsolation { none };

struct SecurityConfig {
  std::optional<std::string> content_security_policy;
  std::optional<std::string> dev_content_security_policy;
  std::vector<CapabilityReference> capabilities;
  bool freeze_prototype = false;
  bool disable_csp_rewriting = false;  // local content keeps its policy rewriting
  AssetProtocolConfig asset_protocol;
  PageIsolation isolation = PageIsolation::none;
  std::optional<std::unordered_map<std::string, std::string>> extra_response_headers;
  bool operator==(const SecurityConfig&) const = default;
};

// A window that the shell would create by itself; the program declares none.
struct DeclaredWindow {
  std::string label;
  bool operator==(const DeclaredWindow&) const = default;
};

struct TrayIconConfig {
  std::string icon_path;
  bool operator==(const TrayIconConfig&) const = default;
};

struct AppSection {
  std::vector<DeclaredWindow> declared_windows;  // window `main` comes from the set-up hook
  SecurityConfig security;
  std::optional<TrayIconConfig> tray_icon;
  bool global_page_api = false;
  bool macos_private_api = false;
  bool linux_desktop_app_id = false;
  bool operator==(const AppSection&) const = default;
};

struct BuildSection {
  Url dev_url;
  Url frontend_url;  // a remote address, not a folder of files
  std::optional<std::string> before_dev_command;
  std::optional<std::string> before_build_command;
  std::optional<std::string> before_bundle_command;
  std::optional<std::string> runner;
  std::optional<std::vector<std::string>> features;
  std::vector<std::string> additional_watch_folders;
  // Two build-time switches with no effect at run time.
  bool remove_unused_commands = false;
  bool dev_server_watch = true;
  bool operator==(const BuildSection&) const = default;
};

// Extra files put into an installer: destination path -> source path.
using InstallerFileMap = std::unordered_map<std::string, std::string>;

enum class WebviewInstallMode { download_bootstrapper };

struct WindowsInstallerConfig {
  WebviewInstallMode webview_install_mode = WebviewInstallMode::download_bootstrapper;
  bool webview_install_silent = true;
  bool allow_downgrades = true;
  std::optional<std::string> timestamp_url;  // time-stamping off
  std::optional<std::string> certificate_thumbprint;
  std::optional<std::string> digest_algorithm;
  std::optional<std::string> sign_command;
  std::optional<nlohmann::json> msi_settings;  // nothing specific to one installer kind
  std::optional<nlohmann::json> nsis_settings;
  bool operator==(const WindowsInstallerConfig&) const = default;
};

struct DebianConfig {
  std::optional<std::vector<std::string>> depends, recommends, provides, conflicts, replaces;
  std::optional<std::string> section, priority, changelog;
  std::optional<std::string> pre_install_script, post_install_script, pre_remove_script,
      post_remove_script;
  std::optional<std::string> desktop_template;
  InstallerFileMap files;
  bool operator==(const DebianConfig&) const = default;
};

struct RpmConfig {
  std::string release = "1";
  std::uint32_t epoch = 0;
  std::optional<std::vector<std::string>> depends, recommends, provides, conflicts, obsoletes;
  std::optional<std::string> pre_install_script, post_install_script, pre_remove_script,
      post_remove_script;
  std::optional<std::string> desktop_template;
  InstallerFileMap files;
  bool operator==(const RpmConfig&) const = default;
};

struct AppImageConfig {
  bool bundle_media_framework = false;
  InstallerFileMap files;
  bool operator==(const AppImageConfig&) const = default;
};

struct Point {
  std::uint32_t x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

struct DiskImageConfig {
  std::uint32_t window_width = 660, window_height = 400;
  Point app_position{180, 170};
  Point applications_folder_position{480, 170};
  std::optional<Point> window_position;
  std::optional<std::string> background;
  bool operator==(const DiskImageConfig&) const = default;
};

struct MacosConfig {
  std::string minimum_system_version = "10.13";
  bool hardened_runtime = true;
  std::optional<std::vector<std::string>> frameworks;
  std::optional<std::string> signing_identity, provider_short_name, entitlements;
  InstallerFileMap files;
  DiskImageConfig disk_image;
  bool operator==(const MacosConfig&) const = default;
};

struct IosConfig {
  std::string minimum_system_version = "15.0";
  std::optional<std::string> development_team;
  std::optional<std::vector<std::string>> frameworks;
  bool operator==(const IosConfig&) const = default;
};

struct AndroidConfig {
  std::uint32_t min_sdk_version = 24;
  std::optional<std::uint32_t> version_code;
  bool auto_increment_version_code = false;
  bool operator==(const AndroidConfig&) const = default;
};

struct BundleSection {
  std::vector<std::string> icon_files;  // "icons/icon.png", "icons/icon.ico"
  WindowsInstallerConfig windows;
  DebianConfig deb;
  RpmConfig rpm;
  AppImageConfig appimage;
  MacosConfig macos;
  IosConfig ios;
  AndroidConfig android;
  // No publisher, home page, legal notice, licence, category, file associations,
  // descriptions, extra resources or extra executables.
  std::optional<std::string> publisher, homepage, copyright, license, category;
  std::optional<std::string> short_description, long_description;
  std::optional<std::vector<std::string>> file_associations, resources, external_binaries;
  bool operator==(const BundleSection&) const = default;
};

struct ApplicationConfig {
  std::optional<std::string> schema_reference;
  std::optional<std::string> product_name;
  std::optional<std::string> main_executable_name;
  std::optional<std::string> version;
  std::string identifier;
  AppSection app;
  BuildSection build;
  BundleSection bundle;
  // Facility name -> its configuration. Only `updater` is present.
  std::unordered_map<std::string, nlohmann::json> plugin_config;
  bool operator==(const ApplicationConfig&) const = default;
};

struct PackageMetadata {
  std::string product_name;
  Version version;
  std::string authors;  // empty, not absent
  std::string description;
  std::string package_name;
  bool operator==(const PackageMetadata&) const = default;
};

// The configuration record for the web application at `app_host`, with the
// updater's public key. Fails only when an address does not parse.
[[nodiscard]] Result<ApplicationConfig> build_application_config(std::string_view app_host,
                                                                 std::string_view updater_pubkey);

// The package metadata with the version parsed from `version_text`. Fails only when
// the text is not a semantic version.
[[nodiscard]] Result<PackageMetadata> build_package_metadata(std::string_view version_text);

}  // namespace veluna
