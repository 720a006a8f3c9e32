// Catalogues of the facilities that the program enables: native dialogs, the
// system opener, the updater and the window-state store.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "config/catalogues/builders.h"
#include "config/catalogues/rule.h"

namespace veluna::catalogues {

namespace {
using sv = std::string_view;

constexpr std::array<sv, 3> DIALOG_COMMANDS = {"message", "open", "save"};
constexpr std::array<sv, 3> DIALOG_DEFAULT = {"allow-message", "allow-save", "allow-open"};

constexpr std::array<sv, 3> OPENER_COMMANDS = {"open_path", "open_url", "reveal_item_in_dir"};
constexpr std::array<sv, 3> OPENER_DEFAULT = {
    "allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls",
};
// Scope entries of "allow-default-urls", in this order.
constexpr std::array<sv, 4> OPENER_DEFAULT_URLS = {"mailto:*", "tel:*", "http://*", "https://*"};

constexpr std::array<sv, 4> UPDATER_COMMANDS = {"check", "download", "download_and_install",
                                                "install"};
constexpr std::array<sv, 4> UPDATER_DEFAULT = {
    "allow-check", "allow-download", "allow-install", "allow-download-and-install",
};

constexpr std::array<sv, 3> WINDOW_STATE_COMMANDS = {"filename", "restore_state",
                                                     "save_window_state"};
constexpr std::array<sv, 3> WINDOW_STATE_DEFAULT = {
    "allow-filename", "allow-restore-state", "allow-save-window-state",
};

// A permission named apart from the rule that allows or denies one command.
Permission named(sv identifier, sv command, bool allow) {
  Permission p;
  p.identifier = identifier;
  (allow ? p.allowed_commands : p.denied_commands).emplace_back(command);
  return p;
}
}  // namespace

AccessManifest dialog_manifest() {
  // "ask" and "confirm" are kinds of message dialog: they name `message`.
  const std::array<Permission, 4> departures = {
      named("allow-ask", "message", true),
      named("allow-confirm", "message", true),
      named("deny-ask", "message", false),
      named("deny-confirm", "message", false),
  };
  return rule_catalogue(DIALOG_COMMANDS, DIALOG_DEFAULT, departures);
}

AccessManifest opener_manifest() {
  Permission urls;
  urls.identifier = "allow-default-urls";
  urls.allowed_scopes.emplace();
  for (sv url : OPENER_DEFAULT_URLS) {
    urls.allowed_scopes->push_back(nlohmann::json::object({{"url", std::string(url)}}));
  }
  const std::array<Permission, 1> departures = {std::move(urls)};
  return rule_catalogue(OPENER_COMMANDS, OPENER_DEFAULT, departures);
}

AccessManifest updater_manifest() { return rule_catalogue(UPDATER_COMMANDS, UPDATER_DEFAULT); }

AccessManifest window_state_manifest() {
  return rule_catalogue(WINDOW_STATE_COMMANDS, WINDOW_STATE_DEFAULT);
}

}  // namespace veluna::catalogues
