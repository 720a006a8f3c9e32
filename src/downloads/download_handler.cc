/*
 * Chooses where a starting download is written and builds the script announcing its end;
 * finish_download records a successful path in last_saved, which answer_open_downloaded later
 * checks, before producing that script.
 */
#include "downloads/download_handler.h"

#include <nlohmann/json.hpp>

#include "downloads/path_text.h"

namespace veluna {

namespace fs = std::filesystem;

fs::path download_destination(DownloadState& state, const fs::path& proposed) {
  std::optional<fs::path> folder;
  {
    auto guard = state.folder.lock();
    // The folder is copied out so the lock is released before the path is built.
    if (!guard.poisoned()) folder = guard.value();
  }
  const std::optional<fs::path> name = path_final_component(proposed);
  if (!name || !folder) return proposed;
  // E.g. folder /home/u/Get and proposal /tmp/x/report.pdf give /home/u/Get/report.pdf.
  return *folder / *name;
}

std::string download_event_script(const std::optional<fs::path>& final_path, bool succeeded) {
  std::string dir;
  std::string name;
  if (final_path) {
    if (const auto parent = path_containing_folder(*final_path)) dir = path_as_text_lossy(*parent);
    if (const auto last = path_final_component(*final_path)) name = path_as_text_lossy(*last);
  }
  // nlohmann's object keeps its members in sorted key order: dir, name, ok.
  nlohmann::json detail = nlohmann::json::object();
  detail["dir"] = dir;
  detail["name"] = name;
  detail["ok"] = succeeded;
  std::string script(kDownloadEventTemplatePrefix);
  // Invalid UTF-8 from a lossy path is replaced instead of throwing; a missing path leaves dir and
  // name empty.
  script += detail.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  script += kDownloadEventTemplateSuffix;
  return script;
}

std::string finish_download(DownloadState& state, const std::optional<fs::path>& final_path, bool succeeded) {
  if (succeeded && final_path) {
    auto guard = state.last_saved.lock();
    if (!guard.poisoned()) guard.value() = *final_path;
  }
  return download_event_script(final_path, succeeded);
}

}  // namespace veluna
