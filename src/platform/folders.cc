/*
 * Appends the UTF-8 identifier to the per-user configuration or data base folder; when the base
 * folder cannot be found, its error passes through unchanged.
 */
#include "platform/folders.h"

#include "base/utf8.h"

namespace veluna {

Result<std::filesystem::path> shell_config_folder(std::string_view identifier) {
  auto base = user_config_folder();
  if (!base) return std::move(base).error();
  return *base / path_from_utf8(identifier);
}

Result<std::filesystem::path> shell_data_folder(std::string_view identifier) {
  auto base = user_data_folder();
  if (!base) return std::move(base).error();
  return *base / path_from_utf8(identifier);
}

}  // namespace veluna
