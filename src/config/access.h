// The access table consulted for every page command, and the check itself. The check
// is portable: every backend's page bridge calls check_page_command().
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/glob.h"
#include "base/result.h"
#include "base/url.h"
#include "base/url_pattern.h"
#include "config/manifest.h"

namespace veluna {

// The calling page counts as the shell's local content.
struct LocalOrigin {};

// The calling page's address must match `pattern`; `text` is the pattern as written.
// The compiled pattern is immutable and shared by copies of a grant.
struct RemoteOrigin {
  std::string text;
  std::shared_ptr<const UrlPattern> pattern;
};

using ExecutionOrigin = std::variant<LocalOrigin, RemoteOrigin>;

// One resolved condition under which a command is allowed (or refused).
struct CommandGrant {
  ExecutionOrigin origin;
  std::vector<GlobPattern> window_patterns;
  std::vector<GlobPattern> webview_patterns;
  std::optional<std::uint64_t> scope_id;
};

// Scope values of one command scope, or of one facility's global scope.
struct ScopeValues {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

// The shell's store of typed scope values, derived from ScopeValues on first use.
struct ScopeStore {
  std::vector<nlohmann::json> values;
};

// A ScopeStore behind a lock of its own. Moving it moves the store, not the lock.
class LockedScopeStore {
 public:
  LockedScopeStore() = default;
  LockedScopeStore(LockedScopeStore&& other) noexcept : store_(std::move(other.store_)) {}
  LockedScopeStore& operator=(LockedScopeStore&& other) noexcept {
    store_ = std::move(other.store_);
    return *this;
  }

  template <class F>
  auto with(F&& f) const {
    std::lock_guard lock(mutex_);
    return f(store_);
  }

 private:
  mutable std::mutex mutex_;
  ScopeStore store_;
};

struct AccessAuthority {
  ManifestMap manifest_map;
  SortedMap<std::vector<CommandGrant>> allowed_grants;
  SortedMap<std::vector<CommandGrant>> denied_grants;
  std::map<std::uint64_t, ScopeValues> command_scopes;
  SortedMap<ScopeValues> global_scopes;  // by facility key
  std::map<std::uint64_t, ScopeStore> command_scope_cache;
  LockedScopeStore global_scope_cache;
  bool has_program_manifest = false;
};

// The ten commands that the capability `window-chrome` grants, in map order.
// clang-format off
inline constexpr std::array<std::string_view, 10> GRANTED_COMMANDS = {
    "download_folder_clear",
    "download_folder_get",
    "download_folder_pick",
    "open_downloaded",
    "plugin:window|close",
    "plugin:window|is_decorated",
    "plugin:window|is_maximized",
    "plugin:window|minimize",
    "plugin:window|start_dragging",
    "plugin:window|toggle_maximize",
};
// clang-format on

inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";

// The page bridge's own command for reading channel data; it never needs a grant.
inline constexpr std::string_view CHANNEL_FETCH_COMMAND = "plugin:__veluna-channel__|fetch";

// The name of the shell's own protocol; its address is "http://veluna.localhost".
inline constexpr std::string_view SHELL_PROTOCOL_NAME = "veluna";

// Builds the five grants of each granted command: local content, then https on the
// app host and on each sign-in host in order, all for window `window_label`. Patterns
// are compiled command by command, per grant the URL pattern before the label; the
// first pattern that does not compile ends the build with its error.
[[nodiscard]] Result<SortedMap<std::vector<CommandGrant>>> build_allowed_grants(
    std::string_view app_host, const std::array<std::string_view, 3>& sign_in_hosts,
    std::string_view window_label = MAIN_WINDOW_LABEL);

// Which pages count as the shell's local content.
struct LocalContentRule {
  // The shell's own protocol address: scheme and host.
  std::string protocol_scheme = "http";
  std::string protocol_host = std::string(SHELL_PROTOCOL_NAME) + ".localhost";
  // Scheme, host and port of the configuration's frontend address.
  Url frontend_url;
  // Protocols that the backend really registers; a host "<name>.localhost" counts as
  // local for each. Empty unless the backend serves custom protocols.
  std::vector<std::string> registered_protocols;

  bool is_local(const Url& page) const;
};

// The rule for a shell whose frontend address is `frontend_url`.
LocalContentRule local_content_rule(const Url& frontend_url);

// A page command as the page bridge receives it.
struct PageCall {
  std::string_view command;
  std::string_view window_label;
  std::string_view webview_label;
  const Url& page_url;
};

enum class AccessRoute {
  facility,  // a "plugin:" command: the shell's own facility serves it
  handler,   // the program's page-command handler serves it
  refused,
};

struct AccessDecision {
  AccessRoute route = AccessRoute::refused;
  std::string refusal;  // "Command {} not allowed by ACL" when refused
};

// The refusal text for `command`.
std::string refusal_text(std::string_view command);

// Decides a page command. Pure: the caller holds whatever lock guards `authority`.
AccessDecision check_page_command(const AccessAuthority& authority, const LocalContentRule& local,
                                  const PageCall& call);

}  // namespace veluna
