/*
 * Parses URL text into a Url: scheme, username, password, host, port, path, query, fragment and
 * the serialised href. parse_url trims and cleans the input and hands its code points to
 * Parser::run. run reads the scheme and branches on file, special, slash-led and opaque forms.
 * Authority text goes through authority, host and port; path text goes through path, which
 * resolves dot segments; the tail goes through query_and_fragment. Hosts are percent-decoded,
 * case-mapped, converted label by label with punycode, and normalised as IPv4 or IPv6. origin,
 * percent_encode, parse_url_host and canonicalize_special_pathname reuse the same pieces.
 */
#include "base/url.h"

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "base/utf8.h"

namespace veluna {
namespace {

// End of input, outside the range of code points.
constexpr char32_t kEof = 0xFFFFFFFF;

bool is_ascii_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex(char32_t c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_ascii_alnum(char32_t c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
char32_t ascii_lower(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + 0x20 : c; }
// Callers check is_ascii_hex first.
int hex_value(char32_t c) {
  if (is_ascii_digit(c)) return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  return static_cast<int>(c - 'A' + 10);
}

using EncodeSet = PercentEncodeSet;

// Every code point outside printable ASCII is encoded in all sets. The sets differ only in which
// extra ASCII marks they add, from none (kC0Control) to the widest list (kUserinfo).
bool in_encode_set(char32_t c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::kC0Control:
      return false;
    case EncodeSet::kFragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::kQuery:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::kSpecialQuery:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
    case EncodeSet::kPath:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' ||
             c == '{' || c == '}' || c == '^';
    case EncodeSet::kUserinfo:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' ||
             c == '{' || c == '}' || c == '^' || c == '/' || c == ':' || c == ';' || c == '=' ||
             c == '@' || c == '[' || c == '\\' || c == ']' || c == '|';
  }
  return true;
}

// An encoded code point becomes its UTF-8 bytes as upper-case escapes, so U+00E9 gives "%C3%A9".
void append_encoded(std::string& out, char32_t c, EncodeSet set) {
  if (!in_encode_set(c, set)) {
    out.push_back(static_cast<char>(c));
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string bytes;
  append_utf8(bytes, c);
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    out.push_back('%');
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
  }
}

bool is_forbidden_host_code_point(char32_t c) {
  switch (c) {
    case 0x00:
    case 0x09:
    case 0x0A:
    case 0x0D:
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// Domains also refuse C0 controls, '%' and DEL, all of which an opaque host may carry.
bool is_forbidden_domain_code_point(char32_t c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// ---------------------------------------------------------------- punycode (RFC 3492)

constexpr std::uint32_t kBase = 36, kTmin = 1, kTmax = 26, kSkew = 38, kDamp = 700,
                        kInitialBias = 72, kInitialN = 128;

// Bias adaptation: the first call scales delta down by kDamp (700), later calls halve it, and then
// delta/points is added. Each division by 35 while delta exceeds 455 adds 36 to k.
std::uint32_t adapt(std::uint32_t delta, std::uint32_t points, bool first) {
  delta = first ? delta / kDamp : delta / 2;
  delta += delta / points;
  std::uint32_t k = 0;
  while (delta > ((kBase - kTmin) * kTmax) / 2) {
    delta /= kBase - kTmin;
    k += kBase;
  }
  return k + (kBase - kTmin + 1) * delta / (delta + kSkew);
}

// Digit values 0 to 25 are 'a' to 'z', and 26 to 35 are '0' to '9', so 27 gives '1'.
char encode_digit(std::uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); }

// Labels past this length are refused rather than encoded: the encoder's work grows with
// length × distinct characters, and no real host comes anywhere near it.
constexpr std::size_t kMaxLabelLength = 4096;

// Copies the ASCII code points and adds '-' if there were any. Then, for each larger code point in
// rising order, it advances delta by the gap times (h+1) and writes a variable-length number for
// each occurrence. For example, "münchen" gives "mnchen-3ya". Any 32-bit overflow of delta gives
// nullopt.
std::optional<std::string> punycode_encode(const std::u32string& input) {
  if (input.size() > kMaxLabelLength) return std::nullopt;
  std::string out;
  for (char32_t c : input)
    if (c < 0x80) out.push_back(static_cast<char>(c));
  const std::uint32_t b = static_cast<std::uint32_t>(out.size());
  std::uint32_t h = b;
  if (b > 0) out.push_back('-');
  std::uint32_t n = kInitialN, delta = 0, bias = kInitialBias;
  const std::uint64_t limit = 0xFFFFFFFFu;
  while (h < input.size()) {
    // m starts above U+10FFFF, so any code point not yet handled is smaller.
    char32_t m = 0x10FFFF + 1;
    for (char32_t c : input)
      if (c >= n && c < m) m = c;
    const std::uint64_t step = static_cast<std::uint64_t>(m - n) * (h + 1);
    if (delta + step > limit) return std::nullopt;
    delta += static_cast<std::uint32_t>(step);
    n = m;
    for (char32_t c : input) {
      if (c < n) {
        if (++delta == 0) return std::nullopt;
      }
      if (c == n) {
        std::uint32_t q = delta;
        for (std::uint32_t k = kBase;; k += kBase) {
          // The threshold t is k minus bias, held between 1 and 26; a digit below t ends the
          // number.
          const std::uint32_t t = k <= bias ? kTmin : (k >= bias + kTmax ? kTmax : k - bias);
          if (q < t) break;
          out.push_back(encode_digit(t + (q - t) % (kBase - t)));
          q = (q - t) / (kBase - t);
        }
        out.push_back(encode_digit(q));
        bias = adapt(delta, h + 1, h == b);
        delta = 0;
        ++h;
      }
    }
    ++delta;
    ++n;
  }
  return out;
}

// The text before the last '-' is copied as ASCII; with no '-', the whole input is digits. Each
// variable-length number adds to i. The quotient of i by the current length moves n, and the
// remainder is the insert position.
std::optional<std::u32string> punycode_decode(std::string_view input) {
  if (input.size() > 16 * kMaxLabelLength) return std::nullopt;
  std::u32string out;
  std::size_t basic = input.rfind('-');
  if (basic == std::string_view::npos) basic = 0;
  for (std::size_t j = 0; j < basic; ++j) {
    const auto c = static_cast<unsigned char>(input[j]);
    if (c >= 0x80) return std::nullopt;
    out.push_back(c);
  }
  std::uint32_t n = kInitialN, bias = kInitialBias;
  std::uint64_t i = 0;
  for (std::size_t in = basic > 0 ? basic + 1 : 0; in < input.size();) {
    const std::uint64_t oldi = i;
    std::uint64_t w = 1;
    for (std::uint32_t k = kBase;; k += kBase) {
      if (in >= input.size()) return std::nullopt;
      const char c = input[in++];
      std::uint32_t digit;
      if (c >= '0' && c <= '9')
        digit = static_cast<std::uint32_t>(c - '0' + 26);
      else if (c >= 'a' && c <= 'z')
        digit = static_cast<std::uint32_t>(c - 'a');
      else if (c >= 'A' && c <= 'Z')
        digit = static_cast<std::uint32_t>(c - 'A');
      else
        return std::nullopt;
      i += digit * w;
      // Both i and the weight w are kept within 32 bits; a longer digit run gives nullopt.
      if (i > 0xFFFFFFFFu) return std::nullopt;
      const std::uint32_t t = k <= bias ? kTmin : (k >= bias + kTmax ? kTmax : k - bias);
      if (digit < t) break;
      w *= kBase - t;
      if (w > 0xFFFFFFFFu) return std::nullopt;
    }
    // The output may not grow past kMaxLabelLength code points, which keeps the inserts bounded.
    if (out.size() >= kMaxLabelLength) return std::nullopt;
    const auto len = static_cast<std::uint32_t>(out.size() + 1);
    bias = adapt(static_cast<std::uint32_t>(i - oldi), len, oldi == 0);
    if (i / len > 0x10FFFFu - n) return std::nullopt;
    n += static_cast<std::uint32_t>(i / len);
    i %= len;
    // Surrogates and values past U+10FFFF are refused, so every inserted n is a scalar value.
    if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return std::nullopt;
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(i), static_cast<char32_t>(n));
    ++i;
  }
  return out;
}

// ---------------------------------------------------------------- hosts

// Lower-cases the letters that a domain commonly carries; full Unicode mapping is
// out of scope here. Returns false for code points no host may hold.
bool map_domain_code_point(char32_t c, std::u32string& out) {
  if (c < 0x80) {
    out.push_back(ascii_lower(c));
    return true;
  }
  if (c == 0x3002 || c == 0xFF0E || c == 0xFF61) {  // ideographic and full-width dots
    out.push_back('.');
    return true;
  }
  if (c >= 0xFF01 && c <= 0xFF5E) {  // full-width ASCII
    // U+FF21 gives 'A', which is then lower-cased to 'a'.
    const char32_t a = c - 0xFF01 + 0x21;
    out.push_back(ascii_lower(a));
    return true;
  }
  // Ignored: soft hyphen, zero-width space, word joiner, variation selectors, BOM.
  if (c == 0x00AD || c == 0x200B || c == 0x2060 || c == 0xFEFF || (c >= 0xFE00 && c <= 0xFE0F))
    return true;
  if (c == 0x200C || c == 0x200D) return false;
  if (c == 0x00A0 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000) {
    out.push_back(' ');  // spaces map to U+0020, which no host may hold
    return true;
  }  // joiners: valid only in scripts we do not map
  // Refused here: C1 controls (0x80 to 0x9F), U+FFFD, surrogates, the noncharacters ending in FFFE
  // or FFFF, U+FDD0 to U+FDEF, and anything past U+10FFFF.
  if (c < 0xA0 || c == kReplacementCharacter || (c >= 0xD800 && c <= 0xDFFF) ||
      (c & 0xFFFE) == 0xFFFE || (c >= 0xFDD0 && c <= 0xFDEF) || c > 0x10FFFF)
    return false;
  // Latin-1 and Latin Extended-A letters that are not a plain case pair. Whatever this
  // function gives must map to itself again, or a serialised host would not re-parse.
  switch (c) {
    case 0xA8:  // diaeresis, macron, acute accent, cedilla: a space and a combining mark
    case 0xAF:
    case 0xB4:
    case 0xB8:
      out.push_back(' ');
      return true;
    case 0xAA:  // feminine and masculine ordinal indicators
      out.push_back('a');
      return true;
    case 0xBA:
      out.push_back('o');
      return true;
    case 0xB2:  // superscript two, three, one
    case 0xB3:
      out.push_back(c - 0xB0 + '0');
      return true;
    case 0xB9:
      out.push_back('1');
      return true;
    case 0xB5:  // micro sign: Greek small mu
      out.push_back(0x3BC);
      return true;
    case 0xBC:  // vulgar fractions: digits around the fraction slash
    case 0xBD:
    case 0xBE:
      out += c == 0xBC ? U"1\u20444" : c == 0xBD ? U"1\u20442" : U"3\u20444";
      return true;
    case 0x130:  // capital I with dot above: i and a combining dot
      out += U"i\u0307";
      return true;
    case 0x132:  // ligature IJ, either case
    case 0x133:
      out += U"ij";
      return true;
    case 0x13F:  // L with middle dot, either case
    case 0x140:
      out += U"l\u00B7";
      return true;
    case 0x149:  // n preceded by apostrophe
      out += U"\u02BCn";
      return true;
    case 0x178:  // capital Y with diaeresis: its small letter is in Latin-1
      out.push_back(0xFF);
      return true;
    case 0x17F:  // long s
      out.push_back('s');
      return true;
  }
  // Upper-case letters that sit at a fixed offset below their small letters: Latin-1 U+00C0 to
  // U+00DE except U+00D7, Greek capitals except U+03A2, and Cyrillic U+0410 to U+042F. For
  // example, U+0410 gives U+0430.
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) ||
      (c >= 0x410 && c <= 0x42F)) {
    out.push_back(c + 0x20);
  } else if (c >= 0x400 && c <= 0x40F) {
    // Cyrillic U+0400 to U+040F sit 0x50 below their small letters, so U+0400 gives U+0450.
    out.push_back(c + 0x50);
  } else if (c >= 0x100 && c <= 0x177 && c != 0x131 && c != 0x138) {
    // Latin Extended-A pairs upper/lower on even/odd, shifted by one from U+0139 on.
    const bool odd_upper = c >= 0x139 && c <= 0x148;
    // Example: U+0100 is even and upper, giving U+0101; U+0139 falls in the odd-upper stretch,
    // giving U+013A.
    const bool upper = odd_upper ? (c % 2 == 1) : (c % 2 == 0);
    out.push_back(upper ? c + 1 : c);
  } else if (c >= 0x179 && c <= 0x17E) {
    out.push_back(c % 2 == 1 ? c + 1 : c);
  } else {
    // Anything else passes unchanged, small letters included.
    out.push_back(c);
  }
  return true;
}

// Maps every code point, then takes the labels between dots. Plain ASCII labels pass through;
// labels starting "xn--" pass only after their punycode is checked; other labels are
// punycode-encoded behind "xn--". The joined result is then checked for forbidden code points as a
// whole.
Result<std::string> domain_to_ascii(const std::u32string& domain) {
  std::u32string mapped;
  for (char32_t c : domain)
    if (!map_domain_code_point(c, mapped)) return Error{"invalid code point in host"};
  std::string out;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = mapped.find(U'.', start);
    const std::u32string label =
        mapped.substr(start, dot == std::u32string::npos ? std::u32string::npos : dot - start);
    bool ascii = true;
    for (char32_t c : label)
      if (c >= 0x80) ascii = false;
    if (ascii) {
      std::string a;
      for (char32_t c : label) a.push_back(static_cast<char>(c));
      // A punycode label is kept only if it decodes to something non-empty with at least one
      // non-ASCII character, each non-ASCII character maps to itself alone, and its ASCII is
      // lower-case with no dot. "xn--abc-" decodes to plain "abc" and so fails.
      if (a.size() >= 4 && a.compare(0, 4, "xn--") == 0) {
        auto decoded = punycode_decode(std::string_view(a).substr(4));
        if (!decoded || decoded->empty()) return Error{"invalid punycode label in host"};
        bool all_ascii = true;
        for (char32_t c : *decoded) {
          if (c < 0x80) continue;
          all_ascii = false;
          std::u32string check;
          if (!map_domain_code_point(c, check) || check.size() != 1 || check[0] != c)
            return Error{"invalid punycode label in host"};
        }
        for (char32_t c : *decoded)
          if (c < 0x80 && (ascii_lower(c) != c || c == '.'))
            return Error{"invalid punycode label in host"};
        if (all_ascii) return Error{"invalid punycode label in host"};
      }
      out += a;
    } else {
      // A label marked as punycode must be punycode: ASCII only.
      if (label.size() >= 4 && label.compare(0, 4, U"xn--") == 0)
        return Error{"invalid punycode label in host"};
      auto encoded = punycode_encode(label);
      if (!encoded) return Error{"host label too long"};
      out += "xn--";
      out += *encoded;
    }
    if (dot == std::u32string::npos) break;
    out.push_back('.');
    start = dot + 1;
  }
  // An empty input yields one empty label and fails here, while "a." keeps its trailing dot.
  if (out.empty()) return Error{"empty host"};
  // This check runs after mapping, so a no-break space, which maps to ' ', fails here.
  for (char c : out)
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c)))
      return Error{"forbidden code point in host"};
  return out;
}

// One part of an IPv4 address in decimal, octal ("0…") or hexadecimal ("0x…").
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  // A bare "0x" leaves nothing to read and gives 0; "08" is read as octal and fails on '8'; "0"
  // alone stays decimal.
  unsigned radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    radix = 8;
    s.remove_prefix(1);
  }
  std::uint64_t v = 0;
  for (char c : s) {
    unsigned d;
    if (c >= '0' && c <= '9')
      d = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      d = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      d = static_cast<unsigned>(c - 'A' + 10);
    else
      return std::nullopt;
    if (d >= radix) return std::nullopt;
    // Saturate: anything past 2^40 is out of range anyway.
    v = v > (std::uint64_t{1} << 40) ? v : v * radix + d;
  }
  return v;
}

// The parts between the dots, empty ones included.
std::vector<std::string_view> split_on_dots(std::string_view host) {
  // Example: "a..b" gives "a", "" and "b", and "" gives one empty part.
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t dot = host.find('.', start);
    parts.push_back(host.substr(start, dot == std::string_view::npos ? host.npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// A single trailing empty part is ignored, so "1.2.3.4." looks at "4". The last part counts as a
// number if it is all digits or parses as a decimal, octal or hex part. Both "example.0x1" and
// "foo.09" qualify, though "09" later fails in parse_ipv4.
bool ends_in_a_number(std::string_view host) {
  std::vector<std::string_view> parts = split_on_dots(host);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty()) {
    bool digits = true;
    for (char c : last)
      if (c < '0' || c > '9') digits = false;
    if (digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view host) {
  std::vector<std::string_view> parts = split_on_dots(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return Error{"invalid IPv4 address"};
  std::vector<std::uint64_t> numbers;
  for (auto p : parts) {
    auto n = parse_ipv4_number(p);
    if (!n) return Error{"invalid IPv4 address"};
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return Error{"invalid IPv4 address"};
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return Error{"invalid IPv4 address"};
  std::uint64_t ipv4 = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int i = 3; i >= 0; --i) {
    out += std::to_string((ipv4 >> (8 * i)) & 0xFF);
    if (i) out.push_back('.');
  }
  return out;
}

// Fills eight 16-bit pieces. compress remembers where "::" stood; after the loop, the pieces read
// after it are moved to the end, leaving zeros between. Example "1::2": a[0] is 1, the '::' moves
// piece to 2 with compress 2, a[2] is 2, and one swap moves it to a[7], giving 1:0:0:0:0:0:0:2.
Result<std::string> parse_ipv6(const std::u32string& in) {
  const Error bad{"invalid IPv6 address"};
  std::array<std::uint16_t, 8> a{};
  int piece = 0;
  int compress = -1;
  std::size_t p = 0;
  auto at = [&](std::size_t i) -> char32_t { return i < in.size() ? in[i] : kEof; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return bad;
    p += 2;
    ++piece;
    compress = piece;
  }
  while (at(p) != kEof) {
    // Input left over after eight pieces is too long.
    if (piece == 8) return bad;
    if (at(p) == ':') {
      if (compress != -1) return bad;
      ++p;
      ++piece;
      compress = piece;
      continue;
    }
    unsigned value = 0, length = 0;
    while (length < 4 && is_ascii_hex(at(p))) {
      value = value * 0x10 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return bad;
      p -= length;
      if (piece > 6) return bad;
      int numbers_seen = 0;
      while (at(p) != kEof) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4)
            ++p;
          else
            return bad;
        }
        if (!is_ascii_digit(at(p))) return bad;
        while (is_ascii_digit(at(p))) {
          const int number = static_cast<int>(at(p) - '0');
          // A number that starts with 0 may not continue, so "01" fails.
          if (ipv4_piece == -1)
            ipv4_piece = number;
          else if (ipv4_piece == 0)
            return bad;
          else
            ipv4_piece = ipv4_piece * 10 + number;
          if (ipv4_piece > 255) return bad;
          ++p;
        }
        a[static_cast<std::size_t>(piece)] =
            static_cast<std::uint16_t>(a[static_cast<std::size_t>(piece)] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return bad;
      break;
    } else if (at(p) == ':') {
      ++p;
      // A trailing single ':', as in "1:", fails.
      if (at(p) == kEof) return bad;
    } else if (at(p) != kEof) {
      return bad;
    }
    a[static_cast<std::size_t>(piece)] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress != -1) {
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(a[static_cast<std::size_t>(piece)],
                a[static_cast<std::size_t>(compress + swaps - 1)]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return bad;
  }
  // Serialise, compressing the first longest run of two or more zero pieces.
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (a[static_cast<std::size_t>(i)] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && a[static_cast<std::size_t>(j)] == 0) ++j;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && a[static_cast<std::size_t>(i)] == 0) continue;
    ignore0 = false;
    if (best == i) {
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::uint16_t v = a[static_cast<std::size_t>(i)];
    std::string h;
    // Pieces print as lower-case hex without leading zeros, and 0 prints as "0".
    do {
      h.insert(h.begin(), kHex[v & 0xF]);
      v = static_cast<std::uint16_t>(v >> 4);
    } while (v);
    out += h;
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

// Code points go back to UTF-8 first. Only a '%' followed by two hex digits decodes, so "%zz" and
// a trailing "%4" stay as written.
std::string percent_decode(const std::u32string& in) {
  std::string bytes;
  for (char32_t c : in) append_utf8(bytes, c);
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '%' && i + 2 < bytes.size() &&
        is_ascii_hex(static_cast<unsigned char>(bytes[i + 1])) &&
        is_ascii_hex(static_cast<unsigned char>(bytes[i + 2]))) {
      out.push_back(static_cast<char>(hex_value(static_cast<unsigned char>(bytes[i + 1])) * 16 +
                                      hex_value(static_cast<unsigned char>(bytes[i + 2]))));
      i += 2;
    } else {
      out.push_back(bytes[i]);
    }
  }
  return out;
}

Result<std::string> parse_host(const std::u32string& in, bool is_opaque) {
  if (!in.empty() && in[0] == '[') {
    if (in.back() != ']' || in.size() < 2) return Error{"invalid IPv6 address"};
    return parse_ipv6(in.substr(1, in.size() - 2));
  }
  if (is_opaque) {
    std::string out;
    for (char32_t c : in) {
      if (is_forbidden_host_code_point(c)) return Error{"forbidden code point in host"};
      append_encoded(out, c, EncodeSet::kC0Control);
    }
    return out;
  }
  std::u32string domain = utf8_to_code_points_lossy(percent_decode(in));
  if (!domain.empty() && domain[0] == 0xFEFF) domain.erase(0, 1);  // decode without BOM
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return ascii;
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

// ---------------------------------------------------------------- the parser

bool is_windows_drive_letter(const std::u32string& s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(const std::string& s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}

// The dot tests accept escaped forms, so "%2e" counts as "." and ".%2E" counts as "..".
bool is_single_dot(const std::string& s) { return s == "." || s == "%2e" || s == "%2E"; }
bool is_double_dot(const std::string& s) {
  if (s.size() == 2) return s == "..";
  std::string l;
  for (char c : s) l.push_back(static_cast<char>(ascii_lower(static_cast<unsigned char>(c))));
  return l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

// A single-use parser over the cleaned code points. run fills url_ and collects path segments in
// path_, joining them into url_.path at the end. opaque_ marks a path taken whole, which must not
// be rebuilt from path_.
class Parser {
 public:
  explicit Parser(std::u32string in) : in_(std::move(in)) {}

  Result<Url> run();

 private:
  char32_t at(std::size_t i) const { return i < in_.size() ? in_[i] : kEof; }
  bool special() const { return is_special_scheme(url_.scheme); }
  // Only special schemes treat '\\' as a slash.
  bool is_slash(char32_t c) const { return c == '/' || (special() && c == '\\'); }

  void shorten_path() {
    if (url_.scheme == "file" && path_.size() == 1 && is_normalized_windows_drive_letter(path_[0]))
      return;
    if (!path_.empty()) path_.pop_back();
  }

  Status authority(std::size_t& p);
  Status host(std::size_t& p);
  Status port(std::size_t& p);
  Status file_host(std::size_t& p);
  void path_start_and_rest(std::size_t p);
  void path(std::size_t p);
  void query_and_fragment(std::size_t p);

  std::u32string in_;
  Url url_;
  std::vector<std::string> path_;
  bool opaque_ = false;
};

Status Parser::authority(std::size_t& p) {
  // The userinfo runs to the last '@' before the end of the authority.
  std::size_t end = p;
  while (at(end) != kEof && at(end) != '?' && at(end) != '#' && !is_slash(at(end))) ++end;
  std::size_t at_sign = std::u32string::npos;
  for (std::size_t i = p; i < end; ++i)
    if (in_[i] == '@') at_sign = i;
  if (at_sign != std::u32string::npos) {
    bool password_seen = false;
    for (std::size_t i = p; i < at_sign; ++i) {
      const char32_t c = in_[i];
      if (c == ':' && !password_seen) {
        password_seen = true;
        continue;
      }
      append_encoded(password_seen ? url_.password : url_.username, c, EncodeSet::kUserinfo);
    }
    if (at_sign + 1 == end) return Error{"missing host"};
    p = at_sign + 1;
  }
  return host(p);
}

// A ':' inside brackets belongs to an IPv6 address, so "[::1]:80" splits only after ']'.
// Non-special schemes may have an empty host; special ones may not.
Status Parser::host(std::size_t& p) {
  std::u32string buffer;
  bool in_brackets = false;
  for (;; ++p) {
    const char32_t c = at(p);
    if (c == ':' && !in_brackets) {
      if (buffer.empty()) return Error{"missing host"};
      auto h = parse_host(buffer, !special());
      if (!h) return h.error();
      url_.host = std::move(h.value());
      ++p;
      return port(p);
    }
    if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
      if (special() && buffer.empty()) return Error{"missing host"};
      auto h = parse_host(buffer, !special());
      if (!h) return h.error();
      url_.host = std::move(h.value());
      return Status{};
    }
    if (c == '[') in_brackets = true;
    if (c == ']') in_brackets = false;
    buffer.push_back(c);
  }
}

Status Parser::port(std::size_t& p) {
  std::uint32_t value = 0;
  bool any = false;
  for (;; ++p) {
    const char32_t c = at(p);
    if (is_ascii_digit(c)) {
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
      if (value > 65535) return Error{"port out of range"};
      any = true;
      continue;
    }
    if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) break;
    return Error{"invalid port"};
  }
  if (any) {
    const auto def = default_port(url_.scheme);
    if (!def || *def != value) url_.port = static_cast<std::uint16_t>(value);
  }
  return Status{};
}

Status Parser::file_host(std::size_t& p) {
  std::u32string buffer;
  std::size_t start = p;
  while (at(p) != kEof && at(p) != '/' && at(p) != '\\' && at(p) != '?' && at(p) != '#')
    buffer.push_back(in_[p++]);
  if (is_windows_drive_letter(buffer)) {
    // The drive letter belongs to the path.
    p = start;
    return Status{};
  }
  if (buffer.empty()) {
    url_.host = "";
    return Status{};
  }
  auto h = parse_host(buffer, false);
  if (!h) return h.error();
  url_.host = *h == "localhost" ? std::string() : std::move(h.value());
  return Status{};
}

// Collects segments into path_: ".." drops the last segment and "." is skipped, and each adds an
// empty segment when it ends the path. Examples: "/a/.." gives "/", "/a/." gives "/a/", and
// "/a/../b" gives "/b".
void Parser::path(std::size_t p) {
  std::string buffer;
  for (;; ++p) {
    const char32_t c = at(p);
    if (c == kEof || is_slash(c) || c == '?' || c == '#') {
      const bool slash = is_slash(c);
      if (is_double_dot(buffer)) {
        shorten_path();
        if (!slash) path_.emplace_back();
      } else if (is_single_dot(buffer) && !slash) {
        path_.emplace_back();
      } else if (!is_single_dot(buffer)) {
        // A first file segment such as "c|" is rewritten to "c:", and a non-empty host is cleared.
        if (url_.scheme == "file" && path_.empty() && buffer.size() == 2 &&
            is_ascii_alpha(static_cast<unsigned char>(buffer[0])) &&
            (buffer[1] == ':' || buffer[1] == '|')) {
          if (url_.host && !url_.host->empty()) url_.host = "";
          buffer[1] = ':';
        }
        path_.push_back(buffer);
      }
      buffer.clear();
      if (c == '?' || c == '#') {
        query_and_fragment(p);
        return;
      }
      if (c == kEof) return;
      continue;
    }
    append_encoded(buffer, c, EncodeSet::kPath);
  }
}

// Special schemes also escape '\''. An empty "?" or "#" still sets its field, so href keeps the
// mark.
void Parser::query_and_fragment(std::size_t p) {
  if (at(p) == '?') {
    std::string q;
    const EncodeSet set = special() ? EncodeSet::kSpecialQuery : EncodeSet::kQuery;
    for (++p; at(p) != kEof && at(p) != '#'; ++p) append_encoded(q, in_[p], set);
    url_.query = std::move(q);
  }
  if (at(p) == '#') {
    std::string f;
    for (++p; at(p) != kEof; ++p) append_encoded(f, in_[p], EncodeSet::kFragment);
    url_.fragment = std::move(f);
  }
}

// Path start: a special URL always has a path; the rest may go straight to query or fragment.
void Parser::path_start_and_rest(std::size_t p) {
  // One leading slash is skipped before the path. For a non-special URL, empty input leaves path_
  // empty.
  const char32_t c = at(p);
  if (special()) {
    path(is_slash(c) ? p + 1 : p);
  } else if (c == '?' || c == '#') {
    query_and_fragment(p);
  } else if (c != kEof) {
    path(c == '/' ? p + 1 : p);
  }
}

// The scheme must start with a letter and end with ':', and it is lower-cased as it is read.
// "1http:" and relative text such as "a/b" fail as missing a scheme.
Result<Url> Parser::run() {
  std::size_t p = 0;
  if (!is_ascii_alpha(at(0))) return Error{"missing scheme"};
  while (is_ascii_alnum(at(p)) || at(p) == '+' || at(p) == '-' || at(p) == '.') {
    url_.scheme.push_back(static_cast<char>(ascii_lower(in_[p])));
    ++p;
  }
  if (at(p) != ':') return Error{"missing scheme"};
  ++p;

  if (url_.scheme == "file") {
    url_.host = "";
    if (at(p) == '/' || at(p) == '\\') {
      ++p;
      if (at(p) == '/' || at(p) == '\\') {
        ++p;
        if (auto st = file_host(p); !st) return st.error();
        path_start_and_rest(p);
      } else {
        path(p);
      }
    } else {
      path(p);
    }
  } else if (special()) {
    while (at(p) == '/' || at(p) == '\\') ++p;
    if (auto s = authority(p); !s) return s.error();
    path_start_and_rest(p);
  } else if (at(p) == '/') {
    ++p;
    if (at(p) == '/') {
      ++p;
      if (auto s = authority(p); !s) return s.error();
      path_start_and_rest(p);
    } else {
      path(p);
    }
  } else {
    // An opaque path takes the rest of the input up to '?' or '#', escaping only controls and
    // non-ASCII. A space is escaped only when it sits right before '?' or '#'.
    opaque_ = true;
    std::string opaque;
    for (; at(p) != kEof && at(p) != '?' && at(p) != '#'; ++p) {
      const char32_t c = in_[p];
      if (c == ' ' && (at(p + 1) == '?' || at(p + 1) == '#'))
        opaque += "%20";
      else
        append_encoded(opaque, c, EncodeSet::kC0Control);
    }
    url_.path = std::move(opaque);
    query_and_fragment(p);
  }

  if (!opaque_) {
    url_.path.clear();
    // Each segment is written behind a '/': ["a", ""] gives "/a/" and an empty path_ gives "".
    for (const auto& seg : path_) {
      url_.path.push_back('/');
      url_.path += seg;
    }
  }

  std::string& h = url_.href;
  h = url_.scheme + ":";
  if (url_.host) {
    h += "//";
    if (!url_.username.empty() || !url_.password.empty()) {
      h += url_.username;
      if (!url_.password.empty()) h += ":" + url_.password;
      h += "@";
    }
    h += *url_.host;
    if (url_.port) h += ":" + std::to_string(*url_.port);
  } else if (!opaque_ && path_.size() > 1 && path_[0].empty()) {
    h += "/.";
  }
  h += url_.path;
  if (url_.query) h += "?" + *url_.query;
  if (url_.fragment) h += "#" + *url_.fragment;
  return std::move(url_);
}

}  // namespace

bool is_special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

std::optional<std::uint16_t> Url::effective_port() const {
  if (port) return port;
  return default_port(scheme);
}

std::string Url::origin() const {
  if (scheme == "blob") {
    auto inner = parse_url(path);
    if (inner && (inner->scheme == "http" || inner->scheme == "https")) return inner->origin();
    return "null";
  }
  if (scheme == "file" || !is_special_scheme(scheme) || !host) return "null";
  std::string o = scheme + "://" + *host;
  if (port) o += ":" + std::to_string(*port);
  return o;
}

std::string percent_encode(std::string_view utf8, PercentEncodeSet set) {
  std::string out;
  for (char32_t c : utf8_to_code_points_lossy(utf8)) append_encoded(out, c, set);
  return out;
}

Result<std::string> parse_url_host(std::string_view utf8, bool is_opaque) {
  return parse_host(utf8_to_code_points_lossy(utf8), is_opaque);
}

// Runs the path rules alone on a bare pathname, without drive-letter handling. Tabs and newlines
// are removed, both kinds of slash split segments, one leading slash is skipped and dot segments
// resolve. "a/./b/../c" gives "/a/c", and an empty input gives "/".
std::string canonicalize_special_pathname(std::string_view utf8) {
  std::u32string in;
  for (char32_t c : utf8_to_code_points_lossy(utf8))
    if (c != '\t' && c != '\n' && c != '\r') in.push_back(c);
  std::vector<std::string> segments;
  std::string buffer;
  const std::size_t start = !in.empty() && (in[0] == '/' || in[0] == '\\') ? 1 : 0;
  for (std::size_t p = start;; ++p) {
    const char32_t c = p < in.size() ? in[p] : kEof;
    if (c == kEof || c == '/' || c == '\\') {
      const bool slash = c != kEof;
      if (is_double_dot(buffer)) {
        if (!segments.empty()) segments.pop_back();
        if (!slash) segments.emplace_back();
      } else if (is_single_dot(buffer) && !slash) {
        segments.emplace_back();
      } else if (!is_single_dot(buffer)) {
        segments.push_back(buffer);
      }
      buffer.clear();
      if (c == kEof) break;
      continue;
    }
    append_encoded(buffer, c, EncodeSet::kPath);
  }
  std::string out;
  for (const auto& seg : segments) out += "/" + seg;
  return out;
}

Result<Url> parse_url(std::string_view input) {
  // Leading and trailing C0 controls and spaces go; tabs and newlines go everywhere.
  std::size_t b = 0, e = input.size();
  while (b < e && static_cast<unsigned char>(input[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(input[e - 1]) <= 0x20) --e;
  std::string cleaned;
  cleaned.reserve(e - b);
  for (std::size_t i = b; i < e; ++i)
    if (input[i] != '\t' && input[i] != '\n' && input[i] != '\r') cleaned.push_back(input[i]);
  return Parser(utf8_to_code_points_lossy(cleaned)).run();
}

}  // namespace veluna
