// Catalogue of the shell's window commands, the largest of the table.
#include <array>
#include <string_view>

#include "config/catalogues/builders.h"
#include "config/catalogues/rule.h"

namespace veluna::catalogues {

namespace {
using sv = std::string_view;

// The 79 names are in alphabetical order. rule_catalogue turns each one into an allow and a deny
// permission, so "set_fullscreen_on_monitor" gives "allow-set-fullscreen-on-monitor" and
// "deny-set-fullscreen-on-monitor". The declared size must equal the count of names, or empty
// string_views fill the tail and produce the bare identifiers "allow-" and "deny-".
constexpr std::array<sv, 79> WINDOW_COMMANDS = {
    "activity_name", "available_monitors", "center", "close", "create",
    "current_monitor", "cursor_position", "destroy", "get_all_windows", "hide",
    "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top",
    "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen",
    "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable",
    "is_visible", "maximize", "minimize", "monitor_from_point", "outer_position",
    "outer_size", "primary_monitor", "request_user_attention", "scale_factor",
    "scene_identifier", "set_always_on_bottom", "set_always_on_top",
    "set_background_color", "set_badge_count", "set_badge_label", "set_closable",
    "set_content_protected", "set_cursor_grab", "set_cursor_icon",
    "set_cursor_position", "set_cursor_visible", "set_decorations", "set_effects",
    "set_enabled", "set_focus", "set_focusable", "set_fullscreen",
    "set_fullscreen_on_monitor", "set_icon", "set_ignore_cursor_events", "set_max_size",
    "set_maximizable", "set_min_size", "set_minimizable", "set_overlay_icon",
    "set_position", "set_progress_bar", "set_resizable", "set_shadow",
    "set_simple_fullscreen", "set_size", "set_size_constraints", "set_skip_taskbar",
    "set_theme", "set_title", "set_title_bar_style", "set_visible_on_all_workspaces",
    "show", "start_dragging", "start_resize_dragging", "theme", "title",
    "toggle_maximize", "unmaximize", "unminimize",
};

// Read-only queries only; nothing that changes a window.
constexpr std::array<sv, 28> WINDOW_DEFAULT = {
    "allow-get-all-windows", "allow-scale-factor", "allow-inner-position",
    "allow-outer-position", "allow-inner-size", "allow-outer-size",
    "allow-is-fullscreen", "allow-is-minimized", "allow-is-maximized",
    "allow-is-focused", "allow-is-decorated", "allow-is-resizable",
    "allow-is-maximizable", "allow-is-minimizable", "allow-is-closable",
    "allow-is-visible", "allow-is-enabled", "allow-title", "allow-current-monitor",
    "allow-primary-monitor", "allow-monitor-from-point", "allow-available-monitors",
    "allow-cursor-position", "allow-theme", "allow-is-always-on-top",
    "allow-activity-name", "allow-scene-identifier", "allow-internal-toggle-maximize",
};
}  // namespace

// Each default entry is the rule's allow identifier of a listed command; for example,
// "allow-is-always-on-top" comes from "is_always_on_top". If a command is renamed here, its
// default entry must be renamed to match.
AccessManifest core_window_manifest() {
  return rule_catalogue(WINDOW_COMMANDS, WINDOW_DEFAULT);
}

}  // namespace veluna::catalogues
