/*
 * Renders a manifest map as text for the golden comparison. Each catalogue gets a header line with
 * its counts, then a line for its default set and one for each of that set's members, then one
 * line per permission, then the same set lines for each named permission set. Every line starts
 * with the catalogue key, so a single line in a diff reads on its own. Descriptions are written as
 * JSON strings, so spaces or newlines in them cannot break the line format.
 */
#include "unit/catalogues/manifest_dump.h"

#include <sstream>

namespace veluna::testing {

namespace {
// Items are joined with commas and no quoting, and an empty list reads "[]".
std::string list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
  return out + "]";
}

std::string json_list(const std::vector<nlohmann::json>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i].dump();
  return out + "]";
}

// "?" is returned only for a value outside the five enumerators.
const char* platform_name(Platform p) {
  switch (p) {
    case Platform::Linux: return "linux";
    case Platform::MacOS: return "macos";
    case Platform::Windows: return "windows";
    case Platform::Android: return "android";
    case Platform::IOS: return "ios";
  }
  return "?";
}

void dump_set(std::ostream& out, const std::string& key, const char* kind,
              const std::string& set_key, const PermissionSet& set) {
  out << key << ' ' << kind << ' ' << set_key;
  // The identifier is written only when it differs from the key it is stored under. Members are
  // numbered from 1.
  if (set.identifier != set_key) out << " identifier=" << set.identifier;
  out << " description=" << nlohmann::json(set.description).dump()
      << " members=" << set.members.size() << '\n';
  for (size_t i = 0; i < set.members.size(); ++i) {
    out << key << ' ' << kind << ' ' << set_key << " member " << (i + 1) << ' '
        << set.members[i] << '\n';
  }
}
}  // namespace

// Optional fields appear only when present, so "absent" and "present, empty"
// read differently ("x=[]" against no "x=" at all).
std::string dump_manifest_map(const ManifestMap& map) {
  std::ostringstream out;
  for (const auto& [key, m] : map) {
    out << "catalogue " << key << " permissions=" << m.permissions.size()
        << " permission_sets=" << m.permission_sets.size();
    // A missing default set is written out, because a present one shows only through its own lines
    // below.
    if (!m.default_set) out << " default_set=absent";
    if (m.scope_schema) out << " scope_schema=" << m.scope_schema->dump();
    out << '\n';
    if (m.default_set) dump_set(out, key, "default_set", m.default_set->identifier, *m.default_set);
    for (const auto& [pkey, p] : m.permissions) {
      out << key << " permission " << pkey;
      if (p.identifier != pkey) out << " identifier=" << p.identifier;
      out << " allowed=" << list(p.allowed_commands) << " denied=" << list(p.denied_commands);
      if (p.description) out << " description=" << nlohmann::json(*p.description).dump();
      if (p.allowed_scopes) out << " allowed_scopes=" << json_list(*p.allowed_scopes);
      if (p.denied_scopes) out << " denied_scopes=" << json_list(*p.denied_scopes);
      if (p.platforms) {
        out << " platforms=[";
        for (size_t i = 0; i < p.platforms->size(); ++i)
          out << (i ? "," : "") << platform_name((*p.platforms)[i]);
        out << ']';
      }
      if (p.version) out << " version=" << *p.version;
      out << '\n';
    }
    for (const auto& [skey, s] : m.permission_sets) dump_set(out, key, "permission_set", skey, s);
  }
  return out.str();
}

}  // namespace veluna::testing
