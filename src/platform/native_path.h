// Removing a file the way the system needs it.
#pragma once

#include <filesystem>

namespace veluna {

// Removes the file (or empty folder) at `path`, a read-only file too. Errors are ignored:
// nothing is left to do about them.
void remove_file_quietly(const std::filesystem::path& path);

}  // namespace veluna
