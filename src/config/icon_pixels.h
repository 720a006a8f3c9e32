// The pixel rules of the default window icon, shared by every system: the requested
// size, the buffer size, the alpha test, alpha from the icon's mask and the channel
// order. The system-specific readers only fetch the rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace veluna {

// The size the system never reports (0 or less) falls back to this.
inline constexpr std::int32_t FALLBACK_ICON_SIZE = 32;

// The side length to request: the system's standard icon size, or 32 when it reports
// 0 or less.
std::int32_t icon_request_size(std::int32_t system_size);

// width × height × 4, or nothing when that overflows or a side is negative.
std::optional<std::size_t> icon_buffer_bytes(std::int64_t width, std::int64_t height);

// True when the fourth byte of at least one whole pixel is not 0 (a trailing partial
// pixel is not looked at).
bool icon_has_alpha(std::span<const std::uint8_t> pixels);

// Alpha from the icon's mask, for pictures without alpha of their own: for each of the
// first n pixels (n the smaller pixel count) the colour pixel's fourth byte becomes 255
// where the mask pixel's first byte is 0 (black: opaque) and 0 elsewhere.
void icon_apply_mask_alpha(std::span<std::uint8_t> colour, std::span<const std::uint8_t> mask);

// Exchanges the first and third byte of every whole pixel: blue, green, red, alpha
// becomes red, green, blue, alpha (and back).
void icon_swap_red_blue(std::span<std::uint8_t> pixels);

// The failure text when the system copied fewer scan lines than asked for.
std::string icon_short_copy_text(std::int64_t copied, std::int64_t wanted);

// The failure text for an icon without a colour bitmap.
inline constexpr std::string_view MONOCHROME_ICON_TEXT = "monochrome icons are not supported";

}  // namespace veluna
