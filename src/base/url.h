// URL parsing after the WHATWG URL Standard, for the cases this program meets.
// Debian ships no WHATWG URL library, hence our own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace veluna {

struct Url {
  std::string scheme;  // lower case, without ':'
  std::string username;
  std::string password;
  // Serialised host: for special schemes a lower-case IDNA-ASCII domain, a dotted IPv4
  // address or a bracketed IPv6 address; for other schemes the percent-encoded opaque host.
  // Absent when the address has no authority (about:, blob:, mailto:, ...).
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;    // explicit port; absent when default or none
  std::string path;                     // serialized path ("/a/b", or the opaque path)
  std::optional<std::string> query;     // without '?'
  std::optional<std::string> fragment;  // without '#'
  std::string href;                     // the normalised text

  // The explicit port, or the scheme's default port (absent when the scheme has none).
  std::optional<std::uint16_t> effective_port() const;
  // The serialised origin ("https://host[:port]"); a blob: address has the origin of the
  // address it wraps; opaque origins give "null".
  std::string origin() const;
  bool operator==(const Url&) const = default;
};

// Whether the scheme is special (http, https, ws, wss, ftp, file): such URLs have hosts and
// hierarchical paths.
bool is_special_scheme(std::string_view scheme);

// The default port of a special scheme ("http" 80, "https" 443, "ws" 80, "wss" 443, "ftp" 21).
std::optional<std::uint16_t> default_port(std::string_view scheme);

// Parses an absolute URL (no base). Malformed input gives an error value.
[[nodiscard]] Result<Url> parse_url(std::string_view input);

// Pieces of the parser that the URL-pattern compiler shares to canonicalise literal text.
enum class PercentEncodeSet { kC0Control, kFragment, kQuery, kSpecialQuery, kPath, kUserinfo };
std::string percent_encode(std::string_view utf8, PercentEncodeSet set);
// A host as the parser reads it: opaque for non-special schemes, else a domain or IP address.
[[nodiscard]] Result<std::string> parse_url_host(std::string_view utf8, bool is_opaque);
// A path of a special URL on its own ('?' and '#' are path characters here): dot segments
// resolved, percent-encoded.
std::string canonicalize_special_pathname(std::string_view utf8);

}  // namespace veluna
