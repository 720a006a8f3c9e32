// Environment variables and the per-user folders.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace veluna {

// `env_read`: the variable's value, or nothing when it is unset or not valid Unicode
// (UTF-8 here). An empty value is a value. (backend)
std::optional<std::string> env_read(std::string_view name);

// The per-user roaming configuration folder: $XDG_CONFIG_HOME, else ~/.config. (backend)
[[nodiscard]] Result<std::filesystem::path> user_config_folder();
// The per-user local data folder: $XDG_DATA_HOME, else ~/.local/share. (backend)
[[nodiscard]] Result<std::filesystem::path> user_data_folder();
// The user's temporary folder. (backend)
[[nodiscard]] Result<std::filesystem::path> temp_folder();

// The application configuration folder: user_config_folder() / identifier.
[[nodiscard]] Result<std::filesystem::path> shell_config_folder(std::string_view identifier);
// The web view's default data folder: user_data_folder() / identifier.
[[nodiscard]] Result<std::filesystem::path> shell_data_folder(std::string_view identifier);

}  // namespace veluna
