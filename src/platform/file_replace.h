// Whole-file writes that a crash cannot leave half done.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace veluna {

// Writes `text` to `path` through a temporary file in the same folder that then
// replaces it, so a crash never leaves a truncated file (which would read as empty).
// On failure the temporary file is removed and an existing file stays as it was.
[[nodiscard]] Status write_file_replacing(const std::filesystem::path& path, std::string_view text);

}  // namespace veluna
