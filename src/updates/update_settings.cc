/*
 * Turns the JSON updater section of the configuration into UpdaterSettings and refuses anything it
 * does not know. Each multi-word key may be written in camelCase or hyphenated, and find_field
 * looks up both spellings and treats both at once as a duplicate. refuse_unknown checks every key
 * against the same Field list before any value is read. Values then go through small readers whose
 * wrong-type errors name the camelCase spelling. Absent or null optional values keep the defaults
 * declared in UpdaterSettings.
 */
#include "updates/update_settings.h"

#include <optional>
#include <string_view>

namespace veluna {
namespace {

using json = nlohmann::json;

// A key's two accepted spellings; an empty hyphened means the key has one form only, as for
// endpoints, pubkey and windows.
struct Field {
  std::string_view name;      // camelCase
  std::string_view hyphened;  // hyphenated
};

// Finds a field under either spelling; both at once is a duplicate.
Result<const json*> find_field(const json& object, Field f) {
  const auto a = object.find(std::string(f.name));
  // With no hyphenated form, b is set to end, so only the camelCase lookup counts.
  const auto b = f.hyphened.empty() ? object.end() : object.find(std::string(f.hyphened));
  if (a != object.end() && b != object.end()) return Error{"duplicate field `" + std::string(f.name) + "`"};
  if (a != object.end()) return &*a;
  if (b != object.end()) return &*b;
  // A null pointer, not an error, means the field is absent, and callers then keep their default.
  return static_cast<const json*>(nullptr);
}

Status refuse_unknown(const json& object, std::initializer_list<Field> fields) {
  for (auto it = object.begin(); it != object.end(); ++it) {
    bool known = false;
    for (const auto& f : fields) known = known || it.key() == f.name || (!f.hyphened.empty() && it.key() == f.hyphened);
    // The first unknown key in the object's iteration order is reported; nlohmann::json keeps
    // object keys sorted by default, so that is the alphabetically first unknown key.
    if (!known) return Error{"unknown field `" + it.key() + "`"};
  }
  return {};
}

Error wrong_type(std::string_view field, std::string_view expected) {
  return Error{"invalid type for `" + std::string(field) + "`, expected " + std::string(expected)};
}

Result<bool> read_bool(const json& object, Field f) {
  auto v = find_field(object, f);
  if (!v) return std::move(v).error();
  // Absent and JSON null both read as false, so every switch defaults to off.
  if (*v == nullptr || (*v)->is_null()) return false;
  // The error names the camelCase spelling even when the hyphenated key was the one given.
  if (!(*v)->is_boolean()) return wrong_type(f.name, "a boolean");
  return (*v)->get<bool>();
}

Result<std::vector<std::string>> read_texts(const json& value, std::string_view field) {
  // An empty array is accepted and gives an empty list; a non-array, or any item that is not a
  // text, fails the whole list.
  if (!value.is_array()) return wrong_type(field, "a list of texts");
  std::vector<std::string> out;
  for (const auto& item : value) {
    if (!item.is_string()) return wrong_type(field, "a list of texts");
    out.push_back(item.get<std::string>());
  }
  return out;
}

Result<WindowsUpdateSettings> read_windows(const json& value) {
  if (!value.is_object()) return wrong_type("windows", "an object");
  constexpr Field kMode{"installMode", "install-mode"};
  constexpr Field kArgs{"installerArgs", "installer-args"};
  if (auto st = refuse_unknown(value, {kMode, kArgs}); !st) return std::move(st).error();
  WindowsUpdateSettings out;
  auto mode = find_field(value, kMode);
  if (!mode) return std::move(mode).error();
  // An absent or null mode keeps the Passive default of WindowsUpdateSettings.
  if (*mode != nullptr && !(*mode)->is_null()) {
    if (!(*mode)->is_string()) return wrong_type("installMode", "a text");
    const auto text = (*mode)->get<std::string>();
    // Matching is exact and case-sensitive, so "Quiet" or "basic-ui" is refused with the list of
    // accepted names.
    if (text == "basicUi") {
      out.install_mode = InstallMode::BasicUi;
    } else if (text == "quiet") {
      out.install_mode = InstallMode::Quiet;
    } else if (text == "passive") {
      out.install_mode = InstallMode::Passive;
    } else {
      return Error{"unknown variant `" + text + "`, expected one of `basicUi`, `quiet`, `passive`"};
    }
  }
  auto args = find_field(value, kArgs);
  if (!args) return std::move(args).error();
  if (*args != nullptr && !(*args)->is_null()) {
    auto texts = read_texts(**args, "installerArgs");
    if (!texts) return std::move(texts).error();
    out.installer_args = std::move(texts).value();
  }
  return out;
}

}  // namespace

Result<UpdaterSettings> parse_updater_settings(const json& section) {
  if (!section.is_object()) return wrong_type("updater", "an object");
  constexpr Field kEndpoints{"endpoints", ""};
  constexpr Field kPubkey{"pubkey", ""};
  constexpr Field kWindows{"windows", ""};
  constexpr Field kRequireSigned{"requireSignedVersion", "require-signed-version"};
  constexpr Field kDowngrades{"allowDowngrades", "allow-downgrades"};
  constexpr Field kInsecure{"dangerousInsecureTransportProtocol", "dangerous-insecure-transport-protocol"};
  constexpr Field kInvalidCerts{"dangerousAcceptInvalidCerts", "dangerous-accept-invalid-certs"};
  constexpr Field kInvalidHosts{"dangerousAcceptInvalidHostnames", "dangerous-accept-invalid-hostnames"};
  // Unknown keys are refused before any value is read, so a misspelled key fails the section even
  // when every known value is valid.
  if (auto st = refuse_unknown(section, {kEndpoints, kPubkey, kWindows, kRequireSigned, kDowngrades, kInsecure,
                                         kInvalidCerts, kInvalidHosts});
      !st) {
    return std::move(st).error();
  }

  UpdaterSettings out;
  // The three plain switches share one loop: each pair joins a Field to the member of out that it
  // fills through a pointer.
  for (auto [field, target] : {std::pair{kRequireSigned, &out.require_signed_version},
                               std::pair{kDowngrades, &out.allow_downgrades},
                               std::pair{kInsecure, &out.dangerous_insecure_transport_protocol}}) {
    auto b = read_bool(section, field);
    if (!b) return std::move(b).error();
    *target = *b;
  }
  // These two switches may appear, but only as false or null; true is refused, so the
  // configuration cannot turn TLS checks off.
  for (const Field& field : {kInvalidCerts, kInvalidHosts}) {
    auto b = read_bool(section, field);
    if (!b) return std::move(b).error();
    if (*b) {
      return Error{"`" + std::string(field.name) +
                   "` is not supported: server certificates and host names are always verified"};
    }
  }

  // pubkey has no default: a missing key is an error, and unlike the optional fields a null value
  // is a wrong type, not absent.
  const auto pubkey = section.find("pubkey");
  if (pubkey == section.end()) return Error{"missing field `pubkey`"};
  if (!pubkey->is_string()) return wrong_type("pubkey", "a text");
  out.pubkey = pubkey->get<std::string>();

  // A missing or null windows object keeps the default mode and an empty argument list.
  if (const auto windows = section.find("windows"); windows != section.end() && !windows->is_null()) {
    auto w = read_windows(*windows);
    if (!w) return std::move(w).error();
    out.windows = std::move(w).value();
  }

  if (const auto endpoints = section.find("endpoints"); endpoints != section.end() && !endpoints->is_null()) {
    auto texts = read_texts(*endpoints, "endpoints");
    if (!texts) return std::move(texts).error();
    for (const auto& text : *texts) {
      auto url = parse_url(text);
      // The first endpoint that does not parse stops the whole section, with parse_url's error
      // text appended.
      if (!url) return Error{"invalid value for `endpoints`: " + url.error().text};
      out.endpoints.push_back(std::move(url).value());
    }
  }
  if (!out.dangerous_insecure_transport_protocol) {
    for (const auto& url : out.endpoints) {
      if (url.scheme != "https") {
        return Error{"The configured updater endpoint must use a secure protocol like `https`."};
      }
    }
  }
  return out;
}

}  // namespace veluna
