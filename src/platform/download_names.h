// File names for downloads, shared by the web-view backends: the name a page or an
// engine suggests, made into one file name that stays inside its folder, and the first
// free name beside files that already exist.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace veluna {

// Which system's file names: POSIX refuses only the separator and NUL; Windows also
// refuses the backslash, ':' (alternate streams), <>"|?*, control characters, trailing
// dots and spaces (the system drops them) and device names such as CON or LPT1 (with
// any extension), which name no file.
enum class FileNameRules { Posix, Windows };

// Longest name kept, in code units (bytes for POSIX, UTF-16 units for Windows): room is
// left under both systems' 255 for the " (N)" of a free name.
inline constexpr std::size_t kMaxDownloadNameUnits = 240;

// `suggested` as one file name: refused characters become '_', an overlong name is cut
// (its extension kept, no character split), a device name gets a leading '_', and a name
// that is empty or only dots becomes "download".
std::string safe_download_name(std::string_view suggested, FileNameRules rules);
std::wstring safe_download_name(std::wstring_view suggested, FileNameRules rules);

// `wanted` when `taken` says it is free, else the first free "stem (N)ext" beside it
// (N from 1); nothing when none is free up to N = 9999.
std::optional<std::filesystem::path> free_download_path(
    const std::filesystem::path& wanted,
    const std::function<bool(const std::filesystem::path&)>& taken);

}  // namespace veluna
