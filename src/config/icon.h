// The default window icon: the executable's own icon as RGBA pixels.
#pragma once

#include <cstdint>
#include <vector>

#include "base/result.h"

namespace veluna {

// A decoded picture: four bytes per pixel (red, green, blue, alpha), rows from top
// to bottom, pixel_width * pixel_height * 4 bytes.
struct IconImage {
  std::vector<std::uint8_t> rgba;
  std::uint32_t pixel_width = 0;
  std::uint32_t pixel_height = 0;
  bool operator==(const IconImage&) const = default;
};

// Reads the default window icon from the executable's icon resource at the system's
// standard icon size. An error means "no icon"; the context is built without one.
[[nodiscard]] Result<IconImage> load_default_window_icon();

}  // namespace veluna
