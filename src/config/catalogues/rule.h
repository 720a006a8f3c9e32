// The one builder of catalogue entries: for a command C, "allow-" + C with every
// '_' turned into '-' allows C, and "deny-" + the same text denies C.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "config/manifest.h"

namespace veluna::catalogues {

// C with every '_' replaced by '-'.
[[nodiscard]] std::string identifier_stem(std::string_view command);

[[nodiscard]] Permission allow_permission(std::string_view command);
[[nodiscard]] Permission deny_permission(std::string_view command);

// Inserts the allow and the deny permission of each command.
void add_rule_permissions(SortedMap<Permission>& permissions,
                          std::span<const std::string_view> commands);

// The "default" set with an empty description and the members in the given order.
[[nodiscard]] PermissionSet default_set(std::span<const std::string_view> members);

// A catalogue with a default set, the rule's pair for each command, and the
// permissions that depart from the rule (inserted as given).
[[nodiscard]] AccessManifest rule_catalogue(std::span<const std::string_view> commands,
                                            std::span<const std::string_view> default_members,
                                            std::span<const Permission> departures = {});

}  // namespace veluna::catalogues
