// Whole-file reads of the program's small settings files, which any process of the
// user may have replaced with something that is not a file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include "base/result.h"

namespace veluna {

// Far beyond anything the program's settings files hold.
inline constexpr std::size_t SETTINGS_FILE_MAX_BYTES = std::size_t{1} << 20;

// The whole content of the regular file at `path` (links followed), when it holds at
// most `max_bytes`. Anything else is an error, found without waiting and without
// reading on: a missing or unreadable file, a folder, a FIFO, a socket, a device
// (a link to /dev/zero included), a longer file. Never throws. (backend)
[[nodiscard]] Result<std::string> read_regular_file(const std::filesystem::path& path,
                                                    std::size_t max_bytes);

// The reading loop both systems share. `read_some` reads at most `count` bytes into
// `into` and answers how many (0 at the end) or the system's error text. `expected`
// is the size the file had when opened. Reads one byte past `max_bytes`, so a file
// that grew meanwhile is told apart: its error is "too large". Errors are bare
// causes, for the caller to name the file.
using ReadSome = std::function<Result<std::size_t>(char* into, std::size_t count)>;
[[nodiscard]] Result<std::string> read_to_end(std::size_t expected, std::size_t max_bytes,
                                              const ReadSome& read_some);

}  // namespace veluna
