// File names in the system's own form (bytes on Linux, UTF-16 on Windows) as text,
// and removing a file the way the system needs it.
#pragma once

#include <filesystem>
#include <string>

namespace veluna {

// The path as UTF-8; what is not valid in the system's form becomes U+FFFD.
std::string native_path_utf8_lossy(const std::filesystem::path& path);

// Removes the file (or empty folder) at `path`, a read-only file too. Errors are ignored:
// nothing is left to do about them.
void remove_file_quietly(const std::filesystem::path& path);

}  // namespace veluna
