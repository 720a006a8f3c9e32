// Environment and per-user folders on Linux: the XDG base directories.
#include <cstdlib>

#include "base/utf8.h"
#include "platform/folders.h"

namespace veluna {

namespace {

// An absolute $VAR, else $HOME joined with `fallback`.
Result<std::filesystem::path> xdg_folder(const char* var, const char* fallback) {
  // Only an absolute value counts. A relative or empty XDG variable is treated as unset, and the
  // HOME fallback is used.
  if (auto value = env_read(var); value && !value->empty() && (*value)[0] == '/') {
    return std::filesystem::path(*value);
  }
  auto home = env_read("HOME");
  if (!home || home->empty()) return Error{"HOME is not set"};
  return std::filesystem::path(*home) / fallback;
}

}  // namespace

std::optional<std::string> env_read(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (!value) return std::nullopt;
  // A value that is not valid UTF-8 reads as unset, so callers see only valid text.
  if (!is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

Result<std::filesystem::path> user_config_folder() {
  return xdg_folder("XDG_CONFIG_HOME", ".config");
}

Result<std::filesystem::path> user_data_folder() {
  return xdg_folder("XDG_DATA_HOME", ".local/share");
}

Result<std::filesystem::path> temp_folder() {
  // Unlike the XDG folders, any non-empty TMPDIR is taken, a relative one included.
  if (auto value = env_read("TMPDIR"); value && !value->empty())
    return std::filesystem::path(*value);
  return std::filesystem::path("/tmp");
}

}  // namespace veluna
