// Where downloads land, and how the page hears that one ended (`qx-download`).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "downloads/download_state.h"

namespace veluna {

inline constexpr std::string_view kDownloadEventTemplatePrefix =
    "window.dispatchEvent(new CustomEvent('qx-download',{detail:";
inline constexpr std::string_view kDownloadEventTemplateSuffix = "}))";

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
