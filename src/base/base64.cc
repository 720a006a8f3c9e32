/*
 * Strict decoding and padded encoding of standard Base64. The decoder scans the leading run of
 * alphabet symbols and accepts only '=' after it. It checks that the symbol count and the padding
 * agree, unpacks six bits per symbol into bytes, and refuses leftover bits that are not zero, so
 * each byte string has exactly one accepted text. The encoder packs three bytes into four symbols
 * and pads a last one or two bytes.
 */
#include "base/base64.h"

#include <cstdint>

namespace veluna {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int symbol_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

Error invalid_symbol(std::size_t offset, unsigned char c) {
  return Error{"Invalid symbol " + std::to_string(c) + ", offset " + std::to_string(offset) + "."};
}

}  // namespace

Result<std::string> base64_decode_strict(std::string_view text) {
  // Symbols first, then only padding.
  std::size_t symbols = 0;
  while (symbols < text.size() && symbol_value(static_cast<unsigned char>(text[symbols])) >= 0) ++symbols;
  std::size_t padding = 0;
  for (std::size_t i = symbols; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '=') {
      ++padding;
      continue;
    }
    // A symbol after padding means the padding itself is out of place.
    if (symbol_value(c) >= 0 && padding > 0) return invalid_symbol(i - padding, '=');
    return invalid_symbol(i, c);
  }
  // One leftover symbol carries six bits, which is too few for a byte; two leftover symbols need
  // "==" and three need exactly one '='.
  const std::size_t rest = symbols % 4;
  if (rest == 1) return Error{"Invalid input length: " + std::to_string(symbols)};
  const std::size_t expected_padding = rest == 0 ? 0 : 4 - rest;
  if (padding != expected_padding) return Error{"Invalid padding"};

  std::string out;
  out.reserve(symbols / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0;
  // Each symbol shifts six bits into acc, and a byte is taken once eight are held. bits never
  // exceeds 12, so bits shifted out of the 32-bit acc have already been consumed.
  for (std::size_t i = 0; i < symbols; ++i) {
    acc = (acc << 6) | static_cast<std::uint32_t>(symbol_value(static_cast<unsigned char>(text[i])));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  // The bits left over in the last symbol must be zero.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) {
    const std::size_t last = symbols - 1;
    return Error{"Invalid last symbol " + std::to_string(static_cast<unsigned char>(text[last])) +
                 ", offset " + std::to_string(last) + "."};
  }
  return out;
}

std::string base64_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) |
                            (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                            static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace veluna
