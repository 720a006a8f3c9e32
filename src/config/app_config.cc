/*
 * Builds the compiled-in configuration record and package metadata from a host name, an updater
 * public key and a version text. build_application_config fills the identity fields from the
 * header constants, adds the window-chrome capability, and parses one https root address twice,
 * once for the development URL and once for the frontend URL. It then sets two icon paths and
 * attaches the updater's JSON block. A URL or version that fails to parse returns its error at
 * once, so a caller never gets a partly filled record.
 */
#include "config/app_config.h"

#include <string>
#include <utility>

namespace veluna {

namespace {

nlohmann::json updater_config(std::string_view app_host, std::string_view pubkey) {
  // Objects keep their keys sorted: endpoints, pubkey, windows.
  nlohmann::json updater = nlohmann::json::object();
  updater["endpoints"] =
      nlohmann::json::array({"https://" + std::string(app_host) + "/downloads/latest.json"});
  updater["pubkey"] = std::string(pubkey);
  nlohmann::json windows = nlohmann::json::object();
  windows["installMode"] = "passive";
  updater["windows"] = std::move(windows);
  return updater;
}

}  // namespace

Result<ApplicationConfig> build_application_config(std::string_view app_host,
                                                   std::string_view updater_pubkey) {
  // The schema reference and the main executable name stay absent, and the four sections start
  // from their member defaults.
  ApplicationConfig c{
      .schema_reference = std::nullopt,
      .product_name = std::string(PRODUCT_NAME),
      .main_executable_name = std::nullopt,
      .version = std::string(VERSION_TEXT),
      .identifier = std::string(IDENTIFIER),
      .app = {},
      .build = {},
      .bundle = {},
      .plugin_config = {},
  };

  c.app.security.capabilities.push_back({std::string(WINDOW_CHROME_CAPABILITY)});

  // Two separate parses of the same address: the development and the frontend URL.
  const std::string remote_root = "https://" + std::string(app_host) + "/";
  Result<Url> dev = parse_url(remote_root);
  if (!dev) return std::move(dev).error();
  c.build.dev_url = std::move(dev).value();
  Result<Url> frontend = parse_url(remote_root);
  if (!frontend) return std::move(frontend).error();
  c.build.frontend_url = std::move(frontend).value();

  c.bundle.icon_files = {"icons/icon.png", "icons/icon.ico"};

  c.plugin_config.emplace("updater", updater_config(app_host, updater_pubkey));
  return c;
}

// The authors field is never set here, so it stays an empty string.
Result<PackageMetadata> build_package_metadata(std::string_view version_text) {
  PackageMetadata p;
  p.product_name = std::string(PRODUCT_NAME);
  Result<Version> version = parse_version(version_text);
  if (!version) return std::move(version).error();
  p.version = std::move(version).value();
  p.description = std::string(PACKAGE_DESCRIPTION);
  p.package_name = std::string(PACKAGE_NAME);
  return p;
}

}  // namespace veluna
