/*
 * Decodes one UTF-8 sequence at a time, with tight bounds on the second byte, and builds
 * validation, repair and code-point conversion on that single step. decode_utf8_at is the only
 * code here that judges bytes. The three loops below advance by the step's length, which is at
 * least one, so each loop ends. append_utf8 writes the replacement character during repair.
 */
#include "base/utf8.h"

#include <cstdint>

namespace veluna {

Utf8Step decode_utf8_at(std::string_view s, std::size_t pos) {
  const auto lead = static_cast<std::uint8_t>(s[pos]);
  if (lead < 0x80) return {lead, 1, true};
  // The length and the allowed range of the second byte: the range rules out
  // overlong forms, surrogates and values past U+10FFFF.
  std::size_t len;
  char32_t cp;
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3;
    cp = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4;
    cp = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return {kReplacementCharacter, 1, false};
  }
  for (std::size_t i = 1; i < len; ++i) {
    // A sequence cut off by the end of the input counts as one unit: a trailing E2 82 gives a
    // single U+FFFD of length 2.
    if (pos + i >= s.size()) return {kReplacementCharacter, i, false};
    const auto b = static_cast<std::uint8_t>(s[pos + i]);
    // Only the second byte has narrowed bounds. For example, E0 80 80 stops here with length 1;
    // the two 0x80 bytes then fail as lead bytes, which gives three U+FFFD.
    if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF))
      return {kReplacementCharacter, i, false};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, len, true};
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t pos = 0; pos < bytes.size();) {
    const Utf8Step step = decode_utf8_at(bytes, pos);
    if (!step.valid) return false;
    pos += step.length;
  }
  return true;
}

// Example: U+20AC takes the three-byte branch and gives E2 82 AC.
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

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    const Utf8Step step = decode_utf8_at(bytes, pos);
    if (step.valid) {
      out.append(bytes, pos, step.length);
    } else {
      append_utf8(out, kReplacementCharacter);
    }
    pos += step.length;
  }
  return out;
}

std::u32string utf8_to_code_points_lossy(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    const Utf8Step step = decode_utf8_at(bytes, pos);
    out.push_back(step.code_point);
    pos += step.length;
  }
  return out;
}

}  // namespace veluna
