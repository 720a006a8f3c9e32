#include "downloads/path_text.h"

#include <cstdint>
#include <vector>

namespace veluna {
namespace {

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at `pos`. Returns the number of bytes of a valid
// sequence, or 0 with `bad` set to the length of the maximal invalid prefix.
size_t decode_utf8(std::string_view s, size_t pos, char32_t& out, size_t& bad) {
  const auto b = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  const uint8_t lead = b(pos);
  bad = 1;
  if (lead < 0x80) {
    out = lead;
    return 1;
  }
  size_t len;
  char32_t cp;
  uint8_t lo = 0x80, hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3;
    cp = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4;
    cp = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (size_t i = 1; i < len; ++i) {
    if (pos + i >= s.size()) return 0;
    const uint8_t c = b(pos + i);
    if (c < (i == 1 ? lo : 0x80) || c > (i == 1 ? hi : 0xBF)) return 0;
    cp = (cp << 6) | (c & 0x3F);
    bad = i + 1;
  }
  out = cp;
  return len;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (size_t pos = 0; pos < bytes.size();) {
    char32_t c;
    size_t bad;
    const size_t n = decode_utf8(bytes, pos, c, bad);
    if (n == 0) return false;
    pos += n;
  }
  return true;
}

std::string_view trim_unicode_white_space(std::string_view s) {
  // Leading: decode forwards.
  size_t begin = 0;
  while (begin < s.size()) {
    char32_t c;
    size_t bad;
    const size_t n = decode_utf8(s, begin, c, bad);
    if (n == 0 || !is_white_space(c)) break;
    begin += n;
  }
  // Trailing: step back to the start of each code point.
  size_t end = s.size();
  while (end > begin) {
    size_t start = end - 1;
    while (start > begin && (static_cast<uint8_t>(s[start]) & 0xC0) == 0x80) --start;
    char32_t c;
    size_t bad;
    const size_t n = decode_utf8(s, start, c, bad);
    if (n != end - start || !is_white_space(c)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

std::string path_as_text_lossy(const std::filesystem::path& path) {
  std::string out;
#ifdef _WIN32
  const std::wstring& w = path.native();
  for (size_t i = 0; i < w.size(); ++i) {
    const char32_t u = static_cast<char16_t>(w[i]);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < w.size()) {
      const char32_t v = static_cast<char16_t>(w[i + 1]);
      if (v >= 0xDC00 && v <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
        ++i;
        continue;
      }
    }
    append_utf8(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : u);
  }
#else
  const std::string& s = path.native();
  for (size_t pos = 0; pos < s.size();) {
    char32_t c;
    size_t bad;
    const size_t n = decode_utf8(s, pos, c, bad);
    if (n == 0) {
      append_utf8(out, kReplacement);
      pos += bad;
    } else {
      out.append(s, pos, n);
      pos += n;
    }
  }
#endif
  return out;
}

std::filesystem::path path_from_text(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::optional<std::filesystem::path> path_final_component(const std::filesystem::path& path) {
  // The last element that is neither empty (a trailing separator) nor ".".
  std::vector<std::filesystem::path> parts;
  for (const auto& part : path) {
    if (part.empty() || part == ".") continue;
    parts.push_back(part);
  }
  if (parts.empty()) return std::nullopt;
  const std::filesystem::path& last = parts.back();
  if (last == ".." || last == path.root_name() || last == path.root_directory()) return std::nullopt;
  if (path.has_root_name() && last == path.root_name()) return std::nullopt;
  return last;
}

std::optional<std::filesystem::path> path_containing_folder(const std::filesystem::path& path) {
  if (path.empty() || path == path.root_path()) return std::nullopt;
  const std::filesystem::path parent = path.parent_path();
  if (parent == path) return std::nullopt;
  return parent;
}

}  // namespace veluna
