// Where downloads land, and how the page hears that one ended (`qx-download`).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "downloads/download_state.h"

namespace veluna {

inline constexpr std::string_view kDownloadEventTemplatePrefix =
    "window.dispatchEvent(new CustomEvent('qx-download',{detail:";
inline constexpr std::string_view kDownloadEventTemplateSuffix = "}))";

// A file name proposed by a server made safe to use as one component of a
// folder: separators and NUL become "_", and names that would step out of the
// folder ("", ".", "..") become "download".
std::string safe_download_file_name(std::string_view proposed);

// Whether a path is already in use: anything exists there (a broken link too).
bool download_path_taken(const std::filesystem::path& path);

// `wanted` itself when it is free, else the first free "name (N).ext" beside it;
// absent when none could be found.
std::optional<std::filesystem::path> choose_free_download_path(
    const std::filesystem::path& wanted,
    const std::function<bool(const std::filesystem::path&)>& taken = download_path_taken);

// The destination of a starting download: the chosen folder joined with the
// proposed file name, or the proposal itself when no folder is chosen (or the
// folder's lock is poisoned, or the proposal has no file name).
std::filesystem::path download_destination(DownloadState& state, const std::filesystem::path& proposed);

// The script that announces a finished download to the page.
std::string download_event_script(const std::optional<std::filesystem::path>& final_path, bool succeeded);

// Remembers a successful download and gives the script that announces the end.
std::string finish_download(DownloadState& state, const std::optional<std::filesystem::path>& final_path,
                            bool succeeded);

}  // namespace veluna
