// The settings file "download-folder.txt": the chosen download folder as UTF-8
// text, kept in the application configuration folder from one run to the next.
#pragma once

#include <filesystem>
#include <optional>

#include "downloads/download_state.h"

namespace veluna {

inline constexpr char kDownloadFolderFileName[] = "download-folder.txt";

// The settings file inside `config_folder`; empty when that folder is unknown.
std::optional<std::filesystem::path> download_folder_file_in(
    const std::optional<std::filesystem::path>& config_folder);

// With a folder: writes it into `settings_file` (creating its folder first) through
// a temporary file that replaces it, so a failed write keeps the earlier content.
// Without: deletes `settings_file`. Failures are not reported.
void save_download_folder_to(const std::optional<std::filesystem::path>& settings_file,
                             const std::optional<std::filesystem::path>& folder);

// The folder that `settings_file` names, when the file is a regular file of at most
// 1 MiB, valid UTF-8 without U+0000, and names an existing folder once white space at
// both ends is dropped.
std::optional<std::filesystem::path> read_download_folder(
    const std::optional<std::filesystem::path>& settings_file);

// Reads the settings file back into `folder` of `state`.
void restore_download_folder_from(DownloadState& state,
                                  const std::optional<std::filesystem::path>& settings_file);

}  // namespace veluna
