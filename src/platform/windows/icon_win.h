// The default window icon from the executable's icon resource.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "config/icon.h"

namespace veluna {

// The icon group resource that gives the default window icon.
inline constexpr WORD DEFAULT_ICON_RESOURCE = 32512;

// Icon 32512 of the executable at the system's standard icon size, as RGBA rows from
// top to bottom.
[[nodiscard]] Result<IconImage> read_icon_image();

// The bitmap as 32-bit pixels (blue, green, red, fourth byte), rows from top to bottom.
[[nodiscard]] Result<std::vector<std::uint8_t>> read_bitmap_rows(HBITMAP bitmap, std::int32_t width,
                                                                 std::int32_t height);

}  // namespace veluna
