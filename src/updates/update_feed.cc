/*
 * Reads an update feed body into an UpdateFeedDocument and supplies the version, URL and
 * platform-key helpers used with it. read_feed_json parses the JSON while a parser callback
 * records the first repeated known field. feed_document_from_json then checks shape, types and
 * required fields in a fixed order and returns the first problem as an Error; parse_feed_document
 * runs the two in sequence. Version comparison adds build-identifier ordering after
 * compare_precedence, and endpoint_request_url fills placeholders in an endpoint template.
 */
#include "updates/update_feed.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace veluna {
namespace {

using json = nlohmann::json;

// The string must be non-empty and hold ASCII digits only, so an empty identifier counts as
// alphanumeric.
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

// Build identifiers: numeric by value, then by length; numeric below alphanumeric;
// alphanumeric in ASCII order.
int compare_build_identifier(const std::string& a, const std::string& b) {
  // Examples: "9" < "10" by stripped length; "7" < "007", equal in value but shorter; "10" <
  // "alpha", as numeric sorts first.
  const bool an = all_digits(a), bn = all_digits(b);
  if (an && bn) {
    const auto strip = [](const std::string& s) {
      const auto nz = s.find_first_not_of('0');
      // An all-zero identifier strips to empty, so "0" and "00" tie by value and then differ by
      // length.
      return nz == std::string::npos ? std::string_view{} : std::string_view(s).substr(nz);
    };
    const auto sa = strip(a), sb = strip(b);
    if (sa.size() != sb.size()) return sa.size() < sb.size() ? -1 : 1;
    if (const int c = sa.compare(sb); c != 0) return c < 0 ? -1 : 1;
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return 0;
  }
  if (an != bn) return an ? -1 : 1;
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  std::size_t pos = 0;
  // The search resumes after the inserted text, so a replacement that contains `from` is not
  // scanned again.
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
  return text;
}

std::string encode_version(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    // Control bytes, DEL, '+' and every byte of a multi-byte UTF-8 sequence become %XX in
    // upper-case hex: "1.0.0+7" becomes "1.0.0%2B7".
    if (c < 0x20 || c == 0x7F || c == '+' || c >= 0x80) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string type_name(const json& v) {
  // Builds the wording for error messages; booleans, strings and numbers show their JSON text.
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "boolean `" + v.dump() + "`";
    case json::value_t::string: return "string " + v.dump();
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    case json::value_t::discarded: return "nothing";
    // The value kinds not listed above, numbers among them, land here.
    default: return "number `" + v.dump() + "`";
  }
}

Error invalid_type(const json& v, std::string_view expected) {
  return Error{"invalid type: " + type_name(v) + ", expected " + std::string(expected)};
}

// An optional text field; null counts as absent.
Result<std::optional<std::string>> optional_text(const json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return invalid_type(*it, "a string");
  return std::optional<std::string>{it->get<std::string>()};
}

Result<std::optional<Url>> optional_url(const json& object, const char* key) {
  auto text = optional_text(object, key);
  if (!text) return std::move(text).error();
  if (!*text) return std::optional<Url>{};
  auto url = parse_url(**text);
  if (!url) return Error{"invalid value: " + url.error().text + ", expected a URL"};
  return std::optional<Url>{std::move(url).value()};
}

Result<UpdatePlatformEntry> platform_entry(const json& v) {
  // An entry needs both fields: url is checked first, and a null value counts as missing.
  if (!v.is_object()) return invalid_type(v, "struct PlatformEntry");
  auto url = optional_url(v, "url");
  if (!url) return std::move(url).error();
  if (!*url) return Error{"missing field `url`"};
  auto signature = optional_text(v, "signature");
  if (!signature) return std::move(signature).error();
  if (!*signature) return Error{"missing field `signature`"};
  return UpdatePlatformEntry{std::move(**url), std::move(**signature)};
}

// Callers must already have checked that both characters are digits.
int two(std::string_view s, std::size_t at) { return (s[at] - '0') * 10 + (s[at + 1] - '0'); }

}  // namespace

Result<FeedJson> read_feed_json(std::string_view body) {
  // nlohmann keeps the last of duplicate keys: watch the known fields of the
  // document and of its platform entries while parsing.
  enum class Kind { Top, Platforms, Entry, Other };
  // There is one frame per open object or array. key is the last key read in it, which decides the
  // kind of a child object; seen holds the canonical names met so far.
  struct Frame {
    Kind kind;
    std::string key;
    std::set<std::string> seen;
  };
  std::vector<Frame> stack;
  std::optional<std::string> duplicate;
  // "name" maps to "version", so a document with both fails as a duplicate "version". Only keys of
  // the top object and of platform entries are watched.
  const auto canonical = [](Kind kind, const std::string& key) -> std::optional<std::string> {
    if (kind == Kind::Top) {
      if (key == "version" || key == "name") return "version";
      if (key == "notes" || key == "pub_date" || key == "platforms" || key == "url" || key == "signature") return key;
    }
    if (kind == Kind::Entry && (key == "url" || key == "signature")) return key;
    return std::nullopt;
  };
  json::parser_callback_t cb = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
      case json::parse_event_t::array_start: {
        Kind kind = Kind::Other;
        // Only objects get a known kind. The outermost object is Top, an object opened under the
        // top key "platforms" is Platforms, and objects directly inside that are Entry. Arrays and
        // anything within them stay Other, as does a top-level array.
        if (event == json::parse_event_t::object_start) {
          if (stack.empty()) {
            kind = Kind::Top;
          } else if (stack.back().kind == Kind::Top && stack.back().key == "platforms") {
            kind = Kind::Platforms;
          } else if (stack.back().kind == Kind::Platforms) {
            kind = Kind::Entry;
          }
        }
        stack.push_back(Frame{kind, {}, {}});
        break;
      }
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        if (!stack.empty()) stack.pop_back();
        break;
      case json::parse_event_t::key:
        if (!stack.empty() && parsed.is_string()) {
          Frame& f = stack.back();
          f.key = parsed.get<std::string>();
          if (auto name = canonical(f.kind, f.key)) {
            // Only the first repeated name is kept for the error.
            if (!f.seen.insert(*name).second && !duplicate) duplicate = *name;
          }
        }
        break;
      default:
        break;
    }
    // Returning true keeps every value, so the parsed tree is complete.
    return true;
  };
  FeedJson out;
  // With exceptions off, invalid JSON yields a discarded value instead of throwing.
  out.value = json::parse(body.begin(), body.end(), cb, /*allow_exceptions=*/false);
  if (out.value.is_discarded()) return Error{"error decoding response body: the body is not valid JSON"};
  out.duplicate_field = duplicate;
  return out;
}

Result<UpdateFeedDocument> feed_document_from_json(const FeedJson& feed) {
  const json& v = feed.value;
  // A non-object body is reported before any duplicate field.
  if (!v.is_object()) return invalid_type(v, "struct RemoteRelease");
  if (feed.duplicate_field) return Error{"duplicate field `" + *feed.duplicate_field + "`"};

  UpdateFeedDocument doc;
  auto it = v.find("version");
  // "version" wins over "name"; a document with both was already rejected above.
  if (it == v.end()) it = v.find("name");
  if (it == v.end()) return Error{"missing field `version`"};
  if (!it->is_string()) return invalid_type(*it, "a string");
  auto version = parse_version_lenient(it->get<std::string>());
  if (!version) return Error{"invalid value for `version`: " + version.error().text};
  doc.version = std::move(version).value();

  auto notes = optional_text(v, "notes");
  if (!notes) return std::move(notes).error();
  doc.notes = std::move(notes).value();

  auto date = optional_text(v, "pub_date");
  if (!date) return std::move(date).error();
  // A pub_date, when present, must pass is_rfc3339_date_time.
  if (*date && !is_rfc3339_date_time(**date)) return Error{"invalid value for `pub_date`: " + **date};
  doc.pub_date = std::move(date).value();

  // A null "platforms" counts as absent; one bad entry fails the whole document.
  if (const auto p = v.find("platforms"); p != v.end() && !p->is_null()) {
    if (!p->is_object()) return invalid_type(*p, "a map");
    std::map<std::string, UpdatePlatformEntry> platforms;
    for (auto e = p->begin(); e != p->end(); ++e) {
      auto entry = platform_entry(e.value());
      if (!entry) return std::move(entry).error();
      platforms.insert_or_assign(e.key(), std::move(entry).value());
    }
    doc.platforms = std::move(platforms);
  }
  // The top-level url and signature are type-checked even when platforms exist.
  auto url = optional_url(v, "url");
  if (!url) return std::move(url).error();
  doc.url = std::move(url).value();
  auto signature = optional_text(v, "signature");
  if (!signature) return std::move(signature).error();
  doc.signature = std::move(signature).value();

  // An empty platforms object still counts as present, so neither field is then required.
  if (!doc.platforms) {
    if (!doc.url) return Error{"the `url` field was not set on the updater response"};
    if (!doc.signature) return Error{"the `signature` field was not set on the updater response"};
  }
  return doc;
}

Result<UpdateFeedDocument> parse_feed_document(std::string_view body) {
  auto feed = read_feed_json(body);
  if (!feed) return std::move(feed).error();
  return feed_document_from_json(*feed);
}

Result<Version> parse_version_lenient(std::string_view text) {
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  // Every leading 'v' was removed first: "vv1.2.3" is parsed as "1.2.3".
  return parse_version(text);
}

int compare_versions_with_build(const Version& a, const Version& b) {
  // Build identifiers decide only when precedence ties, compared pairwise in order.
  if (const int c = compare_precedence(a, b); c != 0) return c < 0 ? -1 : 1;
  const std::size_t n = std::min(a.build.size(), b.build.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (const int c = compare_build_identifier(a.build[i], b.build[i]); c != 0) return c;
  }
  // When one build list is a prefix of the other, the shorter sorts first: "1.0+a" < "1.0+a.1".
  if (a.build.size() != b.build.size()) return a.build.size() < b.build.size() ? -1 : 1;
  return 0;
}

std::string endpoint_request_url(std::string_view endpoint, const Version& current, std::string_view target,
                                 std::string_view arch, std::string_view installer_kind) {
  // Only the version is percent-encoded; target, arch and installer_kind are inserted verbatim.
  const std::string version = encode_version(current.to_string());
  std::string url(endpoint);
  // The percent-encoded forms are matched first, exactly and only in upper-case hex, then the
  // brace forms. Example: ".../{{target}}/{{current_version}}" with 1.2.0+5 gives
  // ".../windows/1.2.0%2B5".
  url = replace_all(std::move(url), "%7B%7Bcurrent_version%7D%7D", version);
  url = replace_all(std::move(url), "%7B%7Btarget%7D%7D", target);
  url = replace_all(std::move(url), "%7B%7Barch%7D%7D", arch);
  url = replace_all(std::move(url), "%7B%7Bbundle_type%7D%7D", installer_kind);
  url = replace_all(std::move(url), "{{current_version}}", version);
  url = replace_all(std::move(url), "{{target}}", target);
  url = replace_all(std::move(url), "{{arch}}", arch);
  url = replace_all(std::move(url), "{{bundle_type}}", installer_kind);
  return url;
}

std::vector<std::string> update_platform_keys(std::string_view target, std::string_view arch,
                                              std::string_view installer_kind) {
  const std::string base = std::string(target) + "-" + std::string(arch);
  // The more specific key comes first: "windows", "x86_64", "nsis" give {"windows-x86_64-nsis",
  // "windows-x86_64"}.
  if (installer_kind == "unknown") return {base};
  return {base + "-" + std::string(installer_kind), base};
}

bool is_rfc3339_date_time(std::string_view s) {
  // YYYY-MM-DDTHH:MM:SS[.frac](Z|+HH:MM|-HH:MM)
  const auto digits = [&](std::size_t at, std::size_t n) {
    if (at + n > s.size()) return false;
    for (std::size_t i = at; i < at + n; ++i) {
      if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    }
    return true;
  };
  // Twenty characters is the shortest valid form, "YYYY-MM-DDTHH:MM:SSZ"; 'T' may be lower case.
  if (s.size() < 20 || !digits(0, 4) || s[4] != '-' || !digits(5, 2) || s[7] != '-' || !digits(8, 2) ||
      (s[10] != 'T' && s[10] != 't') || !digits(11, 2) || s[13] != ':' || !digits(14, 2) || s[16] != ':' ||
      !digits(17, 2)) {
    return false;
  }
  const int year = (s[0] - '0') * 1000 + (s[1] - '0') * 100 + two(s, 2);
  const int month = two(s, 5), day = two(s, 8), hour = two(s, 11), minute = two(s, 14), second = two(s, 17);
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // February 29 passes only in leap years: 2000 passes, 1900 fails.
  if (day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) return false;
  // A second of 60 is allowed for a leap second.
  if (hour > 23 || minute > 59 || second > 60) return false;
  std::size_t i = 19;
  // A fraction needs at least one digit after the dot.
  if (i < s.size() && s[i] == '.') {
    ++i;
    const std::size_t start = i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    if (i == start) return false;
  }
  // 'Z' or 'z' must be the last character.
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) return i + 1 == s.size();
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    // An offset must be exactly ±HH:MM and end the string.
    if (!digits(i + 1, 2) || i + 3 >= s.size() || s[i + 3] != ':' || !digits(i + 4, 2) || i + 6 != s.size()) {
      return false;
    }
    return two(s, i + 1) <= 23 && two(s, i + 4) <= 59;
  }
  // A time with no zone is rejected.
  return false;
}

}  // namespace veluna
