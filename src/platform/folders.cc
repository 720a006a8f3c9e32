#include "platform/folders.h"

namespace veluna {

Result<std::filesystem::path> shell_config_folder(std::string_view identifier) {
  auto base = user_config_folder();
  if (!base) return std::move(base).error();
  return *base / std::filesystem::path(std::string(identifier));
}

Result<std::filesystem::path> shell_data_folder(std::string_view identifier) {
  auto base = user_data_folder();
  if (!base) return std::move(base).error();
  return *base / std::filesystem::path(std::string(identifier));
}

}  // namespace veluna
