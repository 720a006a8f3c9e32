// File names for downloads: a server's proposed name made safe as one component of
// a folder, and a free name beside existing files (engines that replace or delete
// an existing file at the destination must never be handed one).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace veluna {

// Separators and NUL become "_", and names that would step out of the folder
// ("", ".", "..") become "download". Anything else is kept as proposed.
std::string safe_download_file_name(std::string_view proposed);

// Whether anything exists at the path (a broken link too).
bool download_path_taken(const std::filesystem::path& path);

// `wanted` itself when free, else the first free "stem (N).ext" beside it; absent
// when none could be found.
std::optional<std::filesystem::path> choose_free_download_path(
    const std::filesystem::path& wanted,
    const std::function<bool(const std::filesystem::path&)>& taken = download_path_taken);

}  // namespace veluna
