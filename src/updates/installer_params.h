// The installer's command and parameters for NSIS and MSI packages.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/installer.h"
#include "updates/update_settings.h"

namespace veluna {

// One argument in the NSIS form: quoted when empty or holding a blank, a tab
// or "/"; double quotes escaped with a backslash, the backslashes before them
// (and before a closing quote) doubled.
std::string nsis_argument(std::string_view arg);

// One argument in the MSI LAUNCHAPPARGS form.
std::string msi_launch_argument(std::string_view arg);

// A file path as one Windows command-line argument, always quoted.
std::string quoted_path_argument(std::string_view path);

// The NSIS installer itself, started with the mode, "/UPDATE" and, with
// relaunch, "/R", "/ARGS" and the program's own arguments, then installerArgs.
InstallerLaunch nsis_installer_launch(const std::filesystem::path& installer, const WindowsUpdateSettings& windows,
                                      const std::vector<std::string>& own_args, bool relaunch = true);

// msiexec from SYSTEMROOT (or found by name) with "/i", the package and the MSI parameters.
InstallerLaunch msi_installer_launch(const std::filesystem::path& package, const WindowsUpdateSettings& windows,
                                     const std::vector<std::string>& own_args,
                                     const std::optional<std::string>& system_root, bool relaunch = true);

}  // namespace veluna
