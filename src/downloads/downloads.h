// The download feature as the shell sees it: shared state, the settings file of the
// running application, the download hook and the page-command handler.
#pragma once

#include <filesystem>
#include <optional>

#include "downloads/download_state.h"
#include "platform/shell.h"
#include "platform/window.h"

namespace veluna {

// "download-folder.txt" in the application configuration folder; empty when that
// folder cannot be resolved.
std::optional<std::filesystem::path> download_folder_file(const App& app);

// With a folder: writes it into the settings file; without: deletes the file.
// Nothing is reported.
void save_download_folder(const App& app, const std::optional<std::filesystem::path>& folder);

// Reads the settings file back into `folder` (the first step of set-up).
void restore_download_folder(App& app);

// The download hook of window `main`: puts new downloads into the chosen folder,
// remembers the last successful one and dispatches `qx-download` when one ends.
// Answers true to every notice.
bool handle_download_event(App& app, Window& webview, DownloadEvent& event);

// download_folder_get, download_folder_pick, download_folder_clear, open_downloaded.
// False (reply untouched) for any other name.
bool handle_page_command(const PageCommand& call, CommandReply& reply);

}  // namespace veluna
