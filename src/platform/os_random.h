// Bytes from the operating system's random source, for secrets the program draws.
#pragma once

#include <span>

#include "base/result.h"

namespace veluna {

// Fills `out` entirely, or gives the system's error.
[[nodiscard]] Status os_random_bytes(std::span<unsigned char> out);

}  // namespace veluna
