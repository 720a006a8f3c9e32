// Whole-file reads of the program's small settings files, which any process of the
// user may have replaced with something that is not a file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/result.h"

namespace veluna {

// Far beyond anything the program's settings files hold.
inline constexpr std::size_t SETTINGS_FILE_MAX_BYTES = std::size_t{1} << 20;

// The whole content of the regular file at `path` (links followed), when it holds at
// most `max_bytes`. Anything else is an error, found without waiting and without
// reading on: a missing or unreadable file, a folder, a FIFO, a socket, a device
// (a link to /dev/zero included), a longer file. Never throws. (backend)
[[nodiscard]] Result<std::string> read_regular_file(const std::filesystem::path& path,
                                                    std::size_t max_bytes);

}  // namespace veluna
