#include "platform/folders.h"

namespace veluna {
namespace {

// The identifier is UTF-8 text; a plain string would be read in the ANSI code page on Windows.
std::filesystem::path identifier_path(std::string_view identifier) {
  return std::filesystem::path(std::u8string(identifier.begin(), identifier.end()));
}

}  // namespace

Result<std::filesystem::path> shell_config_folder(std::string_view identifier) {
  auto base = user_config_folder();
  if (!base) return std::move(base).error();
  return *base / identifier_path(identifier);
}

Result<std::filesystem::path> shell_data_folder(std::string_view identifier) {
  auto base = user_data_folder();
  if (!base) return std::move(base).error();
  return *base / identifier_path(identifier);
}

}  // namespace veluna
