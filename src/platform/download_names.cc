#include "platform/download_names.h"

#include <system_error>

namespace veluna {

namespace fs = std::filesystem;

std::string safe_download_file_name(std::string_view proposed) {
  std::string name(proposed);
  for (char& c : name) {
    if (c == '/' || c == '\\' || c == '\0') c = '_';
#ifdef _WIN32
    if (c == ':') c = '_';  // a drive or a stream name would leave the folder too
#endif
  }
  if (name.empty() || name == "." || name == "..") return "download";
  return name;
}

bool download_path_taken(const fs::path& path) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(path, ec);
  if (st.type() == fs::file_type::not_found) return false;
  return true;  // present, or unknown: never risk an existing file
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

}  // namespace veluna
