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

// `suggested` as one file name: refused characters and, under both rules, Unicode's
// format characters (bidi controls, zero-width characters...) become '_', an overlong name is cut
// (its extension kept, no character split), a device name gets a leading '_', and a name
// that is empty or only dots becomes "download".
std::string safe_download_name(std::string_view suggested, FileNameRules rules);
std::wstring safe_download_name(std::wstring_view suggested, FileNameRules rules);

// What a look at one file name found. Unknown: the look failed for another reason than
// a missing file (the folder cannot be reached or listed).
enum class NameState { Free, Taken, Unknown };

// `wanted` when `probe` finds it free, else the first free "stem (N)ext" beside it
// (N from 1); nothing when none is free up to N = 9999. A name found Unknown ends the
// search and is given as it is: the names beside it would fail the same way, each look
// perhaps slowly, and the writer of the file then meets and reports the failure.
std::optional<std::filesystem::path> free_download_path(
    const std::filesystem::path& wanted,
    const std::function<NameState(const std::filesystem::path&)>& probe);

}  // namespace veluna
