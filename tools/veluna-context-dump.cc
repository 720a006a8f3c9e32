// Prints the application context as the program builds it at start-up, for review:
// configuration record, package metadata, icon, assets, catalogues and grants.
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "config/context.h"

namespace {

using nlohmann::ordered_json;
using veluna::Url;

// An empty optional becomes JSON null, so absent settings print as null rather than being left
// out.
template <class T>
ordered_json opt(const std::optional<T>& v) {
  return v ? ordered_json(*v) : ordered_json(nullptr);
}

ordered_json url_json(const Url& u) {
  ordered_json j;
  j["href"] = u.href;
  j["scheme"] = u.scheme;
  j["host"] = opt(u.host);
  j["port"] = opt(u.port);
  j["path"] = u.path;
  return j;
}

// Starting from an explicit object makes an empty map print as {} instead of null.
ordered_json file_map(const veluna::InstallerFileMap& m) {
  ordered_json j = ordered_json::object();
  for (const auto& [k, v] : m) j[k] = v;
  return j;
}

// ordered_json keeps keys in insertion order, so the printed fields follow the order of the
// assignments below.
ordered_json config_json(const veluna::ApplicationConfig& c) {
  ordered_json j;
  j["schema_reference"] = opt(c.schema_reference);
  j["product_name"] = opt(c.product_name);
  j["main_executable_name"] = opt(c.main_executable_name);
  j["version"] = opt(c.version);
  j["identifier"] = c.identifier;

  const veluna::SecurityConfig& s = c.app.security;
  ordered_json caps = ordered_json::array();
  for (const auto& cap : s.capabilities) caps.push_back({{"reference", cap.identifier}});
  // Several values are reduced here: capabilities to their identifiers, the tray icon and the
  // extra response headers to "present" or null, and isolation to the fixed text "none". Declared
  // windows start as an empty array so a configuration without windows still prints [].
  j["app"] = {
      {"declared_windows", ordered_json::array()},
      {"security",
       {{"content_security_policy", opt(s.content_security_policy)},
        {"dev_content_security_policy", opt(s.dev_content_security_policy)},
        {"capabilities", caps},
        {"freeze_prototype", s.freeze_prototype},
        {"disable_csp_rewriting", s.disable_csp_rewriting},
        {"asset_protocol",
         {{"enabled", s.asset_protocol.enabled},
          {"allowed_paths", s.asset_protocol.allowed_paths}}},
        {"isolation", "none"},
        {"extra_response_headers", s.extra_response_headers ? "present" : ordered_json(nullptr)}}},
      {"tray_icon", c.app.tray_icon ? ordered_json("present") : ordered_json(nullptr)},
      {"global_page_api", c.app.global_page_api},
      {"macos_private_api", c.app.macos_private_api},
      {"linux_desktop_app_id", c.app.linux_desktop_app_id},
  };
  for (const auto& w : c.app.declared_windows) j["app"]["declared_windows"].push_back(w.label);

  const veluna::BuildSection& b = c.build;
  j["build"] = {
      {"dev_url", url_json(b.dev_url)},
      {"frontend_url", url_json(b.frontend_url)},
      {"before_dev_command", opt(b.before_dev_command)},
      {"before_build_command", opt(b.before_build_command)},
      {"before_bundle_command", opt(b.before_bundle_command)},
      {"runner", opt(b.runner)},
      {"features", opt(b.features)},
      {"additional_watch_folders", b.additional_watch_folders},
      {"remove_unused_commands", b.remove_unused_commands},
      {"dev_server_watch", b.dev_server_watch},
  };

  const veluna::BundleSection& u = c.bundle;
  // The install mode is printed as the fixed text "download_bootstrapper"; the rest is read from
  // the bundle section. Each dmg position prints as a two-element array.
  j["bundle"] = {
      {"icon_files", u.icon_files},
      {"windows",
       {{"webview_install_mode", "download_bootstrapper"},
        {"webview_install_silent", u.windows.webview_install_silent},
        {"allow_downgrades", u.windows.allow_downgrades},
        {"timestamp_url", opt(u.windows.timestamp_url)},
        {"certificate_thumbprint", opt(u.windows.certificate_thumbprint)},
        {"sign_command", opt(u.windows.sign_command)}}},
      {"deb", {{"section", opt(u.deb.section)}, {"files", file_map(u.deb.files)}}},
      {"rpm",
       {{"release", u.rpm.release}, {"epoch", u.rpm.epoch}, {"files", file_map(u.rpm.files)}}},
      {"appimage",
       {{"bundle_media_framework", u.appimage.bundle_media_framework},
        {"files", file_map(u.appimage.files)}}},
      {"macos",
       {{"minimum_system_version", u.macos.minimum_system_version},
        {"hardened_runtime", u.macos.hardened_runtime},
        {"files", file_map(u.macos.files)},
        {"dmg",
         {{"window", {u.macos.disk_image.window_width, u.macos.disk_image.window_height}},
          {"app_position", {u.macos.disk_image.app_position.x, u.macos.disk_image.app_position.y}},
          {"applications_folder_position",
           {u.macos.disk_image.applications_folder_position.x,
            u.macos.disk_image.applications_folder_position.y}}}}}},
      {"ios", {{"minimum_system_version", u.ios.minimum_system_version}}},
      {"android",
       {{"min_sdk_version", u.android.min_sdk_version},
        {"version_code", opt(u.android.version_code)},
        {"auto_increment_version_code", u.android.auto_increment_version_code}}},
      {"publisher", opt(u.publisher)},
  };

  ordered_json plugins = ordered_json::object();
  for (const auto& [name, value] : c.plugin_config) {
    // Each plugin value goes through its text form and is parsed back, which turns it into
    // ordered_json whose key order follows that text.
    plugins[name] = ordered_json::parse(value.dump());
  }
  j["plugin_config"] = plugins;
  return j;
}

// Manifests and grants are listed in detail; denied grants, scopes and the scope cache print only
// as counts. `permission_count` is the sum of the permissions of every manifest, so two manifests
// with 3 and 4 permissions give 7.
ordered_json authority_json(const veluna::AccessAuthority& a) {
  ordered_json manifests = ordered_json::array();
  std::size_t permissions = 0;
  for (const auto& [key, m] : a.manifest_map) {
    permissions += m.permissions.size();
    manifests.push_back({{"key", key},
                         {"default_set", m.default_set ? ordered_json(m.default_set->members)
                                                       : ordered_json(nullptr)},
                         {"permissions", m.permissions.size()},
                         {"permission_sets", m.permission_sets.size()}});
  }
  ordered_json grants = ordered_json::object();
  for (const auto& [command, list] : a.allowed_grants) {
    ordered_json g = ordered_json::array();
    for (const veluna::CommandGrant& grant : list) {
      ordered_json one;
      // A grant whose origin is a RemoteOrigin prints as "remote " followed by its text; every
      // other origin prints as "local".
      if (const auto* r = std::get_if<veluna::RemoteOrigin>(&grant.origin)) {
        one["origin"] = "remote " + r->text;
      } else {
        one["origin"] = "local";
      }
      one["windows"] = ordered_json::array();
      for (const auto& p : grant.window_patterns) one["windows"].push_back(p.text());
      one["webviews"] = ordered_json::array();
      for (const auto& p : grant.webview_patterns) one["webviews"].push_back(p.text());
      one["scope_id"] = opt(grant.scope_id);
      g.push_back(one);
    }
    grants[command] = g;
  }
  return {{"manifest_map", manifests},
          {"permission_count", permissions},
          {"allowed_grants", grants},
          {"denied_grants", a.denied_grants.size()},
          {"command_scopes", a.command_scopes.size()},
          {"global_scopes", a.global_scopes.size()},
          {"command_scope_cache", a.command_scope_cache.size()},
          {"has_program_manifest", a.has_program_manifest}};
}

}  // namespace

int main() {
  // exit_after_context_failure receives the build error; output is written only after the context
  // has been built.
  veluna::Result<veluna::AppContext> built = veluna::create_app_context();
  if (!built) veluna::exit_after_context_failure(built.error());
  const veluna::AppContext& ctx = built.value();

  ordered_json out;
  out["config"] = config_json(ctx.config);
  const veluna::PackageMetadata& p = ctx.package;
  out["package"] = {{"product_name", p.product_name},
                    {"version",
                     {{"major", p.version.major},
                      {"minor", p.version.minor},
                      {"patch", p.version.patch},
                      {"pre", p.version.pre},
                      {"build", p.version.build}}},
                    {"authors", p.authors},
                    {"description", p.description},
                    {"package_name", p.package_name}};
  out["auxiliary_data"] = ctx.auxiliary_data ? ordered_json("present") : ordered_json(nullptr);
  if (ctx.default_window_icon) {
    // Only the icon's dimensions and the length of its RGBA buffer are printed, never its pixels.
    out["default_window_icon"] = {{"pixel_width", ctx.default_window_icon->pixel_width},
                                  {"pixel_height", ctx.default_window_icon->pixel_height},
                                  {"rgba_bytes", ctx.default_window_icon->rgba.size()}};
  } else {
    out["default_window_icon"] = nullptr;
  }
  // && binds tighter than ?:, so "empty" is printed only when an asset set exists and holds
  // nothing; no asset set, or a set with entries, prints "NOT EMPTY".
  out["assets"] = ctx.assets && ctx.assets->empty() ? "empty" : "NOT EMPTY";
  out["facility_page_scripts"] =
      ctx.facility_page_scripts ? ordered_json("present") : ordered_json(nullptr);
  out["authority"] = authority_json(ctx.authority);

  // Indented by two spaces, with non-ASCII text left as UTF-8; invalid UTF-8 is replaced by U+FFFD
  // instead of making dump throw.
  std::string text = out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}
