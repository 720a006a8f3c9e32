// Catalogues of the shell's core: the "core" default set and the application,
// event, image, menu, path, resources, tray and web-view commands.
#include <array>
#include <string_view>

#include "config/catalogues/builders.h"
#include "config/catalogues/rule.h"

namespace veluna::catalogues {

namespace {
using sv = std::string_view;

// The "core" catalogue has no commands of its own. Its default set only names the default sets of
// the nine core sub-catalogues, as "catalogue:default" identifiers. Each array size must equal the
// number of names listed, because std::array fills missing trailing elements with empty
// string_views.
constexpr std::array<sv, 9> CORE_DEFAULT = {
    "core:path:default", "core:event:default", "core:window:default",
    "core:webview:default", "core:app:default", "core:image:default",
    "core:resources:default", "core:menu:default", "core:tray:default",
};

// The command names are in alphabetical order, and SHELL_VERSION_COMMAND sits where
// "shell_version" sorts. Each command becomes an allow and a deny permission, so
// "set_dock_visibility" gives "allow-set-dock-visibility" and "deny-set-dock-visibility".
constexpr std::array<sv, 16> APP_COMMANDS = {
    "app_hide", "app_show", "bundle_type", "default_window_icon", "exit",
    "fetch_data_store_identifiers", "identifier", "name", "register_listener",
    "remove_data_store", "remove_listener", "set_app_theme", "set_dock_visibility",
    SHELL_VERSION_COMMAND, "supports_multiple_windows", "version",
};
// This default covers only eight of the sixteen commands: identity and version queries and
// listener registration. It leaves out hiding, showing, exit, theme, dock, icon and data-store
// commands. "allow-shell-version" matches the rule's name for SHELL_VERSION_COMMAND only while
// that constant reads "shell_version".
constexpr std::array<sv, 8> APP_DEFAULT = {
    "allow-version", "allow-name", "allow-shell-version", "allow-identifier",
    "allow-bundle-type", "allow-register-listener", "allow-remove-listener",
    "allow-supports-multiple-windows",
};

// Command names are in alphabetical order.
constexpr std::array<sv, 4> EVENT_COMMANDS = {"emit", "emit_to", "listen", "unlisten"};
// The default grants all four event commands.
constexpr std::array<sv, 4> EVENT_DEFAULT = {
    "allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to",
};

constexpr std::array<sv, 5> IMAGE_COMMANDS = {"from_bytes", "from_path", "new", "rgba", "size"};
// The default grants all five image commands, in a different order from the command list.
constexpr std::array<sv, 5> IMAGE_DEFAULT = {
    "allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size",
};

constexpr std::array<sv, 22> MENU_COMMANDS = {
    "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items",
    "new", "popup", "prepend", "remove", "remove_at", "set_accelerator",
    "set_as_app_menu", "set_as_help_menu_for_nsapp", "set_as_window_menu",
    "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
    "set_text", "text",
};
// The default grants all twenty-two menu commands, including popup and the app and window menu
// setters.
constexpr std::array<sv, 22> MENU_DEFAULT = {
    "allow-new", "allow-append", "allow-prepend", "allow-insert", "allow-remove",
    "allow-remove-at", "allow-items", "allow-get", "allow-popup",
    "allow-create-default", "allow-set-as-app-menu", "allow-set-as-window-menu",
    "allow-text", "allow-set-text", "allow-is-enabled", "allow-set-enabled",
    "allow-set-accelerator", "allow-set-as-windows-menu-for-nsapp",
    "allow-set-as-help-menu-for-nsapp", "allow-is-checked", "allow-set-checked",
    "allow-set-icon",
};

constexpr std::array<sv, 8> PATH_COMMANDS = {
    "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
    "resolve_directory",
};
// The default grants all eight path commands.
constexpr std::array<sv, 8> PATH_DEFAULT = {
    "allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join",
    "allow-dirname", "allow-extname", "allow-basename", "allow-is-absolute",
};

constexpr std::array<sv, 1> RESOURCES_COMMANDS = {"close"};
// The default grants the single resources command.
constexpr std::array<sv, 1> RESOURCES_DEFAULT = {"allow-close"};

constexpr std::array<sv, 12> TRAY_COMMANDS = {
    "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
    "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
    "set_temp_dir_path", "set_title", "set_tooltip", "set_visible",
};
// The default grants all twelve tray commands.
constexpr std::array<sv, 12> TRAY_DEFAULT = {
    "allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon",
    "allow-set-menu", "allow-set-tooltip", "allow-set-title", "allow-set-visible",
    "allow-set-temp-dir-path", "allow-set-icon-as-template",
    "allow-set-icon-with-as-template", "allow-set-show-menu-on-left-click",
};

constexpr std::array<sv, 18> WEBVIEW_COMMANDS = {
    "clear_all_browsing_data", "create_webview", "create_webview_window",
    "get_all_webviews", "internal_toggle_devtools", "print", "reparent",
    "set_webview_auto_resize", "set_webview_background_color", "set_webview_focus",
    "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
    "webview_hide", "webview_position", "webview_show", "webview_size",
};
// Only four of the eighteen web-view commands are granted by default: listing web views, reading
// position and size, and the internal devtools toggle. None of them create, close, move or resize
// a web view.
constexpr std::array<sv, 4> WEBVIEW_DEFAULT = {
    "allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
    "allow-internal-toggle-devtools",
};
}  // namespace

// The empty command span means this catalogue gets a default set and no allow or deny permissions.
AccessManifest core_manifest() { return rule_catalogue({}, CORE_DEFAULT); }
AccessManifest core_app_manifest() { return rule_catalogue(APP_COMMANDS, APP_DEFAULT); }
AccessManifest core_event_manifest() { return rule_catalogue(EVENT_COMMANDS, EVENT_DEFAULT); }
AccessManifest core_image_manifest() { return rule_catalogue(IMAGE_COMMANDS, IMAGE_DEFAULT); }
AccessManifest core_menu_manifest() { return rule_catalogue(MENU_COMMANDS, MENU_DEFAULT); }
AccessManifest core_path_manifest() { return rule_catalogue(PATH_COMMANDS, PATH_DEFAULT); }
AccessManifest core_resources_manifest() {
  return rule_catalogue(RESOURCES_COMMANDS, RESOURCES_DEFAULT);
}
AccessManifest core_tray_manifest() { return rule_catalogue(TRAY_COMMANDS, TRAY_DEFAULT); }
AccessManifest core_webview_manifest() {
  return rule_catalogue(WEBVIEW_COMMANDS, WEBVIEW_DEFAULT);
}

}  // namespace veluna::catalogues
