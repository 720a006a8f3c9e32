// UTF-8 read strictly (no overlong forms, no surrogates, nothing past U+10FFFF),
// written from code points, and repaired: every ill-formed sequence becomes one
// U+FFFD per maximal invalid prefix, as the Unicode standard recommends and as a
// browser's decoder does.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace veluna {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// One step of decoding at a byte offset.
struct Utf8Step {
  char32_t code_point;  // U+FFFD when !valid
  std::size_t length;   // bytes taken: the whole sequence, or its maximal invalid prefix (>= 1)
  bool valid;
};

// Decodes the sequence that starts at `pos` (which must be < bytes.size()).
Utf8Step decode_utf8_at(std::string_view bytes, std::size_t pos);

// Whether the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// Appends the UTF-8 form of `c` (any value up to U+10FFFF; no check).
void append_utf8(std::string& out, char32_t c);

// The bytes with every ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The code points of the bytes, every ill-formed sequence read as U+FFFD.
std::u32string utf8_to_code_points_lossy(std::string_view bytes);

// UTF-16 (any 16-bit unit type: char16_t, or wchar_t on Windows) to UTF-8. An
// unpaired surrogate becomes U+FFFD (then there is always a result), or leaves no
// result when `replace_unpaired` is false.
template <class Unit>
std::optional<std::string> utf16_to_utf8(std::basic_string_view<Unit> in, bool replace_unpaired) {
  static_assert(sizeof(Unit) == 2, "UTF-16 code units");
  std::string out;
  out.reserve(in.size() * 3);
  for (std::size_t i = 0; i < in.size(); ++i) {
    char32_t c = static_cast<char16_t>(in[i]);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < in.size()) {
      const char32_t low = static_cast<char16_t>(in[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    if (c >= 0xD800 && c <= 0xDFFF) {
      if (!replace_unpaired) return std::nullopt;
      c = kReplacementCharacter;
    }
    append_utf8(out, c);
  }
  return out;
}

// The system's text units as UTF-8, every invalid one as U+FFFD: bytes read as
// UTF-8, 16-bit units as UTF-16.
template <class Unit>
std::string units_to_utf8_lossy(std::basic_string_view<Unit> units) {
  if constexpr (sizeof(Unit) == 1) {
    return utf8_lossy(std::string_view(reinterpret_cast<const char*>(units.data()), units.size()));
  } else {
    return *utf16_to_utf8(units, true);
  }
}

// A path as UTF-8 text for messages and files. Never throws, unlike path::string(),
// which fails on Windows for characters outside the ANSI code page.
inline std::string path_utf8_lossy(const std::filesystem::path& path) {
  return units_to_utf8_lossy(
      std::basic_string_view<std::filesystem::path::value_type>(path.native()));
}

// The path that UTF-8 text names. A path made from a plain string would read it in the
// ANSI code page on Windows, giving another path for any non-ASCII character.
inline std::filesystem::path path_from_utf8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace veluna
