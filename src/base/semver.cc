/*
 * Parses and compares Semantic Versioning text. parse_version splits off build metadata at the
 * first '+', then the pre-release at the first '-' in what remains. It requires exactly three
 * dot-separated core numbers, checked by parse_number, and checks both identifier lists with
 * parse_identifiers. compare_precedence orders by the three numbers and then by pre-release
 * identifiers. to_string rebuilds the text.
 */
#include "base/semver.h"

#include <algorithm>

namespace veluna {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool all_digits(std::string_view s) { return std::all_of(s.begin(), s.end(), is_digit); }

// Only digits are accepted, with no leading zero except "0" itself. The check before each step
// keeps v*10+d within 64 bits, so "18446744073709551616" fails on its last digit.
Result<std::uint64_t> parse_number(std::string_view s, const char* what) {
  if (s.empty()) return Error{std::string("empty ") + what + " version"};
  if (!all_digits(s)) return Error{std::string("invalid ") + what + " version"};
  if (s.size() > 1 && s[0] == '0')
    return Error{std::string("leading zero in ") + what + " version"};
  std::uint64_t v = 0;
  for (char c : s) {
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (v > (UINT64_MAX - d) / 10) return Error{std::string(what) + " version too large"};
    v = v * 10 + d;
  }
  return v;
}

// Dot-separated identifiers; numeric pre-release identifiers may not have leading zeros.
Result<std::vector<std::string>> parse_identifiers(std::string_view s, bool pre) {
  std::vector<std::string> out;
  const char* what = pre ? "pre-release" : "build metadata";
  // A trailing or doubled dot gives an empty identifier, so "rc." and "rc..1" fail. Build
  // identifiers may keep leading zeros, as in "001".
  while (true) {
    const std::size_t dot = s.find('.');
    const std::string_view id = s.substr(0, dot);
    if (id.empty()) return Error{std::string("empty ") + what + " identifier"};
    if (!std::all_of(id.begin(), id.end(), is_ident_char))
      return Error{std::string("invalid character in ") + what + " identifier"};
    if (pre && id.size() > 1 && id[0] == '0' && all_digits(id))
      return Error{"leading zero in numeric pre-release identifier"};
    out.emplace_back(id);
    if (dot == std::string_view::npos) break;
    s.remove_prefix(dot + 1);
  }
  return out;
}

// Numeric identifiers compare by value: by length first (no leading zeros), then by text.
int compare_numeric(const std::string& a, const std::string& b) {
  // Example: "10" against "9" returns 1 on length alone.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

// Rebuilds the text from the fields, so parsing "1.2.3-rc.1+b5" and printing it gives the same
// text back.
std::string Version::to_string() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (std::size_t i = 0; i < pre.size(); ++i) s += (i == 0 ? "-" : ".") + pre[i];
  for (std::size_t i = 0; i < build.size(); ++i) s += (i == 0 ? "+" : ".") + build[i];
  return s;
}

Result<Version> parse_version(std::string_view text) {
  Version v;
  std::string_view core = text;
  std::string_view pre, build;
  bool has_pre = false, has_build = false;
  // '+' is split off first, so a '-' inside build metadata, as in "1.0.0+a-b", does not start a
  // pre-release.
  if (const std::size_t plus = core.find('+'); plus != std::string_view::npos) {
    build = core.substr(plus + 1);
    core = core.substr(0, plus);
    has_build = true;
  }
  // Only the first '-' ends the core, so "1.0.0-rc-1" has the single pre-release identifier
  // "rc-1".
  if (const std::size_t dash = core.find('-'); dash != std::string_view::npos) {
    pre = core.substr(dash + 1);
    core = core.substr(0, dash);
    has_pre = true;
  }
  std::string_view parts[3];
  for (int i = 0; i < 3; ++i) {
    const std::size_t dot = core.find('.');
    if (i < 2 && dot == std::string_view::npos)
      return Error{"version \"" + std::string(text) + "\" is not major.minor.patch"};
    if (i == 2 && dot != std::string_view::npos)
      return Error{"version \"" + std::string(text) + "\" is not major.minor.patch"};
    parts[i] = core.substr(0, dot);
    if (dot != std::string_view::npos) core.remove_prefix(dot + 1);
  }
  static const char* const kNames[3] = {"major", "minor", "patch"};
  std::uint64_t* fields[3] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto n = parse_number(parts[i], kNames[i]);
    if (!n) return n.error();
    *fields[i] = *n;
  }
  if (has_pre) {
    auto ids = parse_identifiers(pre, true);
    if (!ids) return ids.error();
    v.pre = std::move(ids.value());
  }
  if (has_build) {
    auto ids = parse_identifiers(build, false);
    if (!ids) return ids.error();
    v.build = std::move(ids.value());
  }
  return v;
}

int compare_precedence(const Version& a, const Version& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  // A pre-release ranks below its release.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
  // Identifiers compare pairwise until one differs. For example, 1.0.0-alpha.1 < 1.0.0-alpha.beta
  // because a numeric identifier ranks below an alphanumeric one.
  for (std::size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
    const std::string& x = a.pre[i];
    const std::string& y = b.pre[i];
    const bool xn = all_digits(x), yn = all_digits(y);
    int c;
    if (xn && yn)
      c = compare_numeric(x, y);
    else if (xn != yn)
      c = xn ? -1 : 1;  // numeric identifiers rank below alphanumeric ones
    else
      c = x < y ? -1 : (x > y ? 1 : 0);  // ASCII order
    if (c != 0) return c;
  }
  // When the shared prefix is equal, the longer list ranks higher, so 1.0.0-alpha < 1.0.0-alpha.1.
  if (a.pre.size() != b.pre.size()) return a.pre.size() < b.pre.size() ? -1 : 1;
  return 0;
}

}  // namespace veluna
