// Permission catalogues of the access table: one AccessManifest per facility,
// held in a map keyed by the facility's catalogue key.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace veluna {

// Texts compared byte by byte in their UTF-8 encoding; a key that is a prefix
// of another comes first. Transparent, so lookups by string_view copy nothing.
struct ByteOrder {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept {
    // char_traits<char> compares as unsigned char, so this is byte order.
    return a.compare(b) < 0;
  }
};

// Sorted map of the access table, iterated in byte order of its keys.
template <class V>
using SortedMap = std::map<std::string, V, ByteOrder>;

// Inserts (key, value); hands back the value that was under the key before, if any.
template <class V>
std::optional<V> sorted_map_insert(SortedMap<V>& map, std::string key, V value) {
  auto it = map.find(key);
  if (it != map.end()) {
    std::optional<V> previous(std::move(it->second));
    it->second = std::move(value);
    return previous;
  }
  map.emplace(std::move(key), std::move(value));
  return std::nullopt;
}

// The platforms to which a permission may be limited.
enum class Platform { Linux, MacOS, Windows, Android, IOS };

// A named list of permissions; members name a permission of the same catalogue
// by its bare identifier, or one of another catalogue as "key:identifier".
struct PermissionSet {
  std::string identifier;
  std::string description;  // always present; empty in every set we ship
  std::vector<std::string> members;  // stored order, not sorted

  bool operator==(const PermissionSet&) const = default;
};

// One named permission. Absent optionals differ from present, empty ones.
struct Permission {
  std::string identifier;
  std::optional<std::string> description;
  std::vector<std::string> allowed_commands;  // never absent, may be empty
  std::vector<std::string> denied_commands;   // never absent, may be empty
  std::optional<std::vector<nlohmann::json>> allowed_scopes;
  std::optional<std::vector<nlohmann::json>> denied_scopes;
  std::optional<std::vector<Platform>> platforms;
  std::optional<std::uint64_t> version;  // never 0 when present

  bool operator==(const Permission&) const = default;
};

// The permission catalogue of one facility.
struct AccessManifest {
  std::optional<PermissionSet> default_set;  // identifier "default" when present
  SortedMap<Permission> permissions;         // key == the permission's identifier
  SortedMap<PermissionSet> permission_sets;  // key == the set's identifier
  std::optional<nlohmann::json> scope_schema;

  bool operator==(const AccessManifest&) const = default;
};

// Catalogue key -> catalogue, in byte order of the keys.
using ManifestMap = SortedMap<AccessManifest>;

// Key of the program's own catalogue (its four page commands).
inline constexpr std::string_view APP_MANIFEST_KEY = "__app-acl__";

// The program's own catalogue: an allow and a deny permission for each of its
// four page commands.
[[nodiscard]] AccessManifest build_app_manifest();

// All fifteen catalogues: the program's own, then those of the shell's core
// and of the enabled facilities. Built from constants; the same at every call.
[[nodiscard]] ManifestMap build_manifest_map();

}  // namespace veluna
