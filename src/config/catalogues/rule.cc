/*
 * Builds every shell catalogue from a command list. Each command gets an allow and a deny
 * permission whose identifiers come from identifier_stem. The default set lists chosen identifiers
 * in the order given. rule_catalogue first inserts the hand-made departures and then the rule
 * pairs, all keyed by identifier.
 */
#include "config/catalogues/rule.h"

#include <algorithm>

namespace veluna::catalogues {

// Only underscores change, so "set_as_app_menu" becomes "set-as-app-menu".
std::string identifier_stem(std::string_view command) {
  std::string stem(command);
  std::replace(stem.begin(), stem.end(), '_', '-');
  return stem;
}

Permission allow_permission(std::string_view command) {
  Permission p;
  p.identifier = "allow-" + identifier_stem(command);
  p.allowed_commands.emplace_back(command);
  return p;
}

Permission deny_permission(std::string_view command) {
  Permission p;
  p.identifier = "deny-" + identifier_stem(command);
  p.denied_commands.emplace_back(command);
  return p;
}

namespace {
// The identifier is copied before the permission is moved into the map. This keeps the key from
// depending on the order in which the insert's arguments are built.
void insert_permission(SortedMap<Permission>& permissions, Permission p) {
  std::string key = p.identifier;  // the key is a copy of the identifier
  (void)sorted_map_insert(permissions, std::move(key), std::move(p));
}
}  // namespace

void add_rule_permissions(SortedMap<Permission>& permissions,
                          std::span<const std::string_view> commands) {
  for (std::string_view c : commands) insert_permission(permissions, allow_permission(c));
  // All allow permissions go in before any deny permission.
  for (std::string_view c : commands) insert_permission(permissions, deny_permission(c));
}

PermissionSet default_set(std::span<const std::string_view> members) {
  PermissionSet set;
  set.identifier = "default";
  set.members.assign(members.begin(), members.end());
  return set;
}

AccessManifest rule_catalogue(std::span<const std::string_view> commands,
                              std::span<const std::string_view> default_members,
                              std::span<const Permission> departures) {
  AccessManifest m;
  m.default_set = default_set(default_members);
  // Departures are inserted before the rule pairs.
  for (const Permission& p : departures) insert_permission(m.permissions, p);
  add_rule_permissions(m.permissions, commands);
  return m;
}

}  // namespace veluna::catalogues
