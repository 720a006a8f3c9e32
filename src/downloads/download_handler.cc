#include "downloads/download_handler.h"

#include <nlohmann/json.hpp>
#include <system_error>

#include "downloads/path_text.h"

namespace veluna {

namespace fs = std::filesystem;

std::string safe_download_file_name(std::string_view proposed) {
  std::string name(proposed);
  for (char& c : name) {
    if (c == '/' || c == '\\' || c == '\0') c = '_';
  }
#ifdef _WIN32
  // A drive letter or stream name would leave the folder too.
  for (char& c : name) {
    if (c == ':') c = '_';
  }
#endif
  if (name.empty() || name == "." || name == "..") return "download";
  return name;
}

bool download_path_taken(const fs::path& path) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(path, ec);
  if (ec) return ec != std::errc::no_such_file_or_directory;
  return st.type() != fs::file_type::not_found;
}

std::optional<fs::path> choose_free_download_path(const fs::path& wanted,
                                                  const std::function<bool(const fs::path&)>& taken) {
  if (!taken(wanted)) return wanted;
  const fs::path folder = wanted.parent_path();
  const fs::path stem = wanted.stem();
  const fs::path extension = wanted.extension();
  for (int n = 1; n < 10000; ++n) {
    fs::path name = stem;
    name += " (" + std::to_string(n) + ")";
    name += extension;
    fs::path candidate = folder / name;
    if (!taken(candidate)) return candidate;
  }
  return std::nullopt;
}

fs::path download_destination(DownloadState& state, const fs::path& proposed) {
  std::optional<fs::path> folder;
  {
    auto guard = state.folder.lock();
    if (!guard.poisoned()) folder = guard.value();
  }
  const std::optional<fs::path> name = path_final_component(proposed);
  if (!name || !folder) return proposed;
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
