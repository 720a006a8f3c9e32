#include "downloads/folder_settings.h"

#include <string>
#include <system_error>

#include "base/utf8.h"
#include "downloads/path_text.h"
#include "platform/file_read.h"
#include "platform/file_replace.h"
#include "platform/native_path.h"

namespace veluna {

namespace fs = std::filesystem;

std::optional<fs::path> download_folder_file_in(const std::optional<fs::path>& config_folder) {
  if (!config_folder) return std::nullopt;
  return *config_folder / kDownloadFolderFileName;
}

void save_download_folder_to(const std::optional<fs::path>& settings_file,
                             const std::optional<fs::path>& folder) {
  if (!settings_file) return;
  if (!folder) {
    // A read-only file is deleted too.
    remove_file_quietly(*settings_file);
    return;
  }
  std::error_code ec;
  if (const auto parent = path_containing_folder(*settings_file); parent && !parent->empty()) {
    fs::create_directories(*parent, ec);
  }
  // Written in place, a crash mid-write would leave an empty file, read back as
  // "no folder chosen"; the replacement keeps the old choice until the new one is whole.
  (void)write_file_replacing(*settings_file, path_as_text_lossy(*folder));  // not reported
}

std::optional<fs::path> read_download_folder(const std::optional<fs::path>& settings_file) {
  if (!settings_file) return std::nullopt;
  // A folder, FIFO or device in the file's place reads like an unreadable file.
  auto bytes = read_regular_file(*settings_file, SETTINGS_FILE_MAX_BYTES);
  if (!bytes || !is_valid_utf8(*bytes)) return std::nullopt;
  // No path holds U+0000: the system would cut the name there, and every download
  // into it would fail.
  if (bytes->find('\0') != std::string::npos) return std::nullopt;
  const std::string_view text = trim_unicode_white_space(*bytes);
  if (text.empty()) return std::nullopt;
  fs::path folder = path_from_text(text);
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return std::nullopt;  // follows links
  return folder;
}

void restore_download_folder_from(DownloadState& state,
                                  const std::optional<fs::path>& settings_file) {
  std::optional<fs::path> folder = read_download_folder(settings_file);
  if (!folder) return;
  auto guard = state.folder.lock();
  if (guard.poisoned()) return;
  guard.value() = std::move(folder);
}

}  // namespace veluna
