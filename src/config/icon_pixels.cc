/*
 * Pixel helpers for the default window icon: a side length to request, an overflow-checked buffer
 * size, an alpha test, alpha taken from a mask and a blue/red swap, each working in place on
 * four-byte pixels.
 */
#include "config/icon_pixels.h"

#include <algorithm>
#include <utility>

namespace veluna {

std::int32_t icon_request_size(std::int32_t system_size) {
  return system_size > 0 ? system_size : FALLBACK_ICON_SIZE;
}

std::optional<std::size_t> icon_buffer_bytes(std::int64_t width, std::int64_t height) {
  if (width < 0 || height < 0) return std::nullopt;
  std::size_t bytes = 0;
  // Both sides are non-negative here, so the casts keep their values; e.g. 32 × 32 gives 1024,
  // then 4096 bytes, and either multiplication overflowing gives nothing.
  if (__builtin_mul_overflow(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), &bytes) ||
      __builtin_mul_overflow(bytes, std::size_t{4}, &bytes)) {
    return std::nullopt;
  }
  return bytes;
}

bool icon_has_alpha(std::span<const std::uint8_t> pixels) {
  for (std::size_t i = 3; i < pixels.size(); i += 4) {
    if (pixels[i] != 0) return true;
  }
  return false;
}

void icon_apply_mask_alpha(std::span<std::uint8_t> colour, std::span<const std::uint8_t> mask) {
  const std::size_t n = std::min(colour.size() / 4, mask.size() / 4);
  // Mask pixel p's first byte sits at p*4, the same four-byte stride as the colour buffer.
  for (std::size_t p = 0; p < n; ++p) colour[p * 4 + 3] = mask[p * 4] == 0 ? 255 : 0;
}

void icon_swap_red_blue(std::span<std::uint8_t> pixels) {
  for (std::size_t i = 0; i + 4 <= pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
}

std::string icon_short_copy_text(std::int64_t copied, std::int64_t wanted) {
  return "GetDIBits copied " + std::to_string(copied) + " of " + std::to_string(wanted) + " scan lines";
}

}  // namespace veluna
