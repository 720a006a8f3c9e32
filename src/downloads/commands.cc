/*
 * Answers the four download page commands from DownloadState, leaving the settings file and the
 * opener to the callbacks passed in; reads treat a poisoned lock as empty, writes skip it, and
 * only answer_open_downloaded rejects on one.
 */
#include "downloads/commands.h"

#include <system_error>

#include "downloads/path_text.h"

namespace veluna {

namespace fs = std::filesystem;

nlohmann::json answer_download_folder_get(DownloadState& state) {
  auto guard = state.folder.lock();
  // A poisoned lock reads as no folder chosen, so the answer is null.
  if (guard.poisoned() || !guard.value()) return nullptr;
  return path_as_text_lossy(*guard.value());
}

nlohmann::json answer_download_folder_pick(DownloadState& state, const std::optional<fs::path>& chosen,
                                           const SaveFolderFn& save) {
  if (!chosen) return nullptr;
  {
    auto guard = state.folder.lock();
    // The guard's block ends before save runs, so the file write never holds the folder lock.
    if (!guard.poisoned()) guard.value() = *chosen;
  }
  save(*chosen);
  return path_as_text_lossy(*chosen);
}

nlohmann::json answer_download_folder_clear(DownloadState& state, const SaveFolderFn& save) {
  {
    auto guard = state.folder.lock();
    if (!guard.poisoned()) guard.value().reset();
  }
  save(std::nullopt);
  return nullptr;
}

Result<nlohmann::json> answer_open_downloaded(DownloadState& state, std::string_view name,
                                              const OpenWithDefaultFn& open) {
  std::optional<fs::path> saved;
  {
    auto guard = state.last_saved.lock();
    if (guard.poisoned()) return Error{kTextLastSavedUnreadable};
    saved = guard.value();
  }
  if (!saved) return Error{kTextNothingSaved};
  const std::optional<fs::path> last = path_final_component(*saved);
  // Only the bare file name of the last saved download opens it; e.g. "a.pdf" matches "/d/a.pdf",
  // but "d/a.pdf" does not.
  if (!last || path_as_text_lossy(*last) != name) return Error{kTextNotLastSaved};
  std::error_code ec;
  const fs::file_status st = fs::status(*saved, ec);  // links followed
  // A status error and a missing file give the same not-found text.
  if (ec || st.type() == fs::file_type::not_found) return Error{kTextFileNotFound};
  if (Status opened = open(path_as_text_lossy(*saved)); !opened) return Error{opened.error().text};
  return nlohmann::json(nullptr);
}

}  // namespace veluna
