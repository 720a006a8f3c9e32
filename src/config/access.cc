/*
 * Builds the default table of allowed grants and decides each page command against an
 * AccessAuthority. build_allowed_grants gives each granted command one local grant and one https
 * grant per host. check_page_command first judges whether the page is local, then tries denials,
 * then allowing grants, then two exemptions, and refuses otherwise.
 */
#include "config/access.h"

#include <utility>

namespace veluna {

namespace {

constexpr std::string_view PLUGIN_PREFIX = "plugin:";

bool is_plugin_command(std::string_view command) { return command.starts_with(PLUGIN_PREFIX); }

// A label pattern compiled for one grant; every grant owns its own.
Result<std::vector<GlobPattern>> label_patterns(std::string_view window_label) {
  // Fails only when the label does not compile as a glob, and passes that error on.
  Result<GlobPattern> glob = GlobPattern::compile(window_label);
  if (!glob) return std::move(glob).error();
  std::vector<GlobPattern> patterns;
  patterns.push_back(std::move(glob).value());
  return patterns;
}

bool any_matches(const std::vector<GlobPattern>& patterns, std::string_view label) {
  for (const GlobPattern& p : patterns) {
    if (p.matches(label)) return true;
  }
  return false;
}

// Whether the grant's origin admits a caller of this kind at this address.
bool origin_matches(const ExecutionOrigin& origin, bool caller_is_local, const Url& page) {
  // A local grant admits only local callers, and a remote grant never admits one. A remote grant
  // with no compiled pattern admits nobody.
  if (std::holds_alternative<LocalOrigin>(origin)) return caller_is_local;
  if (caller_is_local) return false;
  const RemoteOrigin& remote = std::get<RemoteOrigin>(origin);
  return remote.pattern && remote.pattern->matches(page);
}

}  // namespace

Result<SortedMap<std::vector<CommandGrant>>> build_allowed_grants(
    std::string_view app_host, const std::array<std::string_view, 3>& sign_in_hosts,
    std::string_view window_label) {
  std::array<std::string, 4> remote_texts;
  remote_texts[0] = "https://" + std::string(app_host) + "/*";
  for (std::size_t i = 0; i < sign_in_hosts.size(); ++i) {
    remote_texts[i + 1] = "https://" + std::string(sign_in_hosts[i]) + "/*";
  }

  SortedMap<std::vector<CommandGrant>> grants;
  for (std::string_view command : GRANTED_COMMANDS) {
    std::string key(command);
    std::vector<CommandGrant> list;
    list.reserve(1 + remote_texts.size());

    Result<std::vector<GlobPattern>> local_windows = label_patterns(window_label);
    if (!local_windows) return std::move(local_windows).error();
    list.push_back(CommandGrant{LocalOrigin{}, std::move(local_windows).value(), {}, std::nullopt});

    for (const std::string& text : remote_texts) {
      Result<UrlPattern> pattern = UrlPattern::compile(text);
      if (!pattern) return std::move(pattern).error();
      Result<std::vector<GlobPattern>> windows = label_patterns(window_label);
      if (!windows) return std::move(windows).error();
      RemoteOrigin origin{text, std::make_shared<const UrlPattern>(std::move(pattern).value())};
      list.push_back(CommandGrant{std::move(origin), std::move(windows).value(), {}, std::nullopt});
    }
    (void)sorted_map_insert(grants, std::move(key), std::move(list));
  }
  return grants;
}

bool LocalContentRule::is_local(const Url& page) const {
  if (!page.host) return false;
  const std::string& host = *page.host;
  // The shell's own protocol host matches on scheme and host alone, with no port check.
  if (page.scheme == protocol_scheme && host == protocol_host) return true;
  if (page.scheme == frontend_url.scheme && frontend_url.host && host == *frontend_url.host &&
      page.effective_port() == frontend_url.effective_port()) {
    return true;
  }
  for (const std::string& name : registered_protocols) {
    if (host == name + ".localhost") return true;
  }
  return false;
}

LocalContentRule local_content_rule(const Url& frontend_url) {
  LocalContentRule rule;
  rule.frontend_url = frontend_url;
  return rule;
}

std::string refusal_text(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

AccessDecision check_page_command(const AccessAuthority& authority, const LocalContentRule& local,
                                  const PageCall& call) {
  const bool caller_is_local = local.is_local(call.page_url);
  const AccessDecision refused{AccessRoute::refused, refusal_text(call.command)};
  // A command starting with plugin: goes to the facility, and any other command goes to the
  // handler.
  const AccessDecision granted{
      is_plugin_command(call.command) ? AccessRoute::facility : AccessRoute::handler, {}};

  // 1. A denial by origin alone wins; labels are not compared for denials.
  if (auto denied = authority.denied_grants.find(call.command);
      denied != authority.denied_grants.end()) {
    for (const CommandGrant& grant : denied->second) {
      if (origin_matches(grant.origin, caller_is_local, call.page_url)) return refused;
    }
  }

  // 2. An allowing grant with a matching origin and a matching web-view label or,
  //    failing that, window label (globs, letter case significant).
  if (auto allowed = authority.allowed_grants.find(call.command);
      allowed != authority.allowed_grants.end()) {
    for (const CommandGrant& grant : allowed->second) {
      if (!origin_matches(grant.origin, caller_is_local, call.page_url)) continue;
      // An empty pattern list never matches. Grants from build_allowed_grants have empty web-view
      // lists, so for them the window label alone decides.
      if (any_matches(grant.webview_patterns, call.webview_label) ||
          any_matches(grant.window_patterns, call.window_label)) {
        return granted;  // 3.
      }
    }
  }

  // 4. The two calls that need no grant.
  if (call.command == CHANNEL_FETCH_COMMAND) return granted;
  // Without a program manifest, a local page may call any non-plugin command even when no grant
  // matches.
  if (!authority.has_program_manifest && caller_is_local && !is_plugin_command(call.command)) {
    return granted;
  }
  return refused;
}

}  // namespace veluna
