// The steps of the four download page commands, apart from how the shell
// carries the call: each gives the JSON answer or the rejection text.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "downloads/download_state.h"

namespace veluna {

inline constexpr char kCmdDownloadFolderGet[] = "download_folder_get";
inline constexpr char kCmdDownloadFolderPick[] = "download_folder_pick";
inline constexpr char kCmdDownloadFolderClear[] = "download_folder_clear";
inline constexpr char kCmdOpenDownloaded[] = "open_downloaded";

inline constexpr char kFolderDialogTitle[] = "내려받기 저장 폴더";
inline constexpr char kTextLastSavedUnreadable[] = "저장 기록을 읽지 못했습니다";
inline constexpr char kTextNothingSaved[] = "최근에 저장한 파일이 없습니다";
inline constexpr char kTextNotLastSaved[] = "최근에 저장한 파일이 아닙니다";
inline constexpr char kTextFileNotFound[] = "파일을 찾지 못했습니다";

using SaveFolderFn = std::function<void(const std::optional<std::filesystem::path>&)>;
using OpenWithDefaultFn = std::function<Status(const std::string&)>;

// The chosen folder as text, or null.
nlohmann::json answer_download_folder_get(DownloadState& state);

// After the folder dialog closed: keeps and saves a chosen folder (null when cancelled).
nlohmann::json answer_download_folder_pick(DownloadState& state,
                                           const std::optional<std::filesystem::path>& chosen,
                                           const SaveFolderFn& save);

// Forgets the chosen folder and deletes the settings file; null.
nlohmann::json answer_download_folder_clear(DownloadState& state, const SaveFolderFn& save);

// Opens the most recently saved download when `name` is its file name.
Result<nlohmann::json> answer_open_downloaded(DownloadState& state, std::string_view name,
                                              const OpenWithDefaultFn& open);

}  // namespace veluna
