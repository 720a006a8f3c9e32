// The update section of the application configuration.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "base/url.h"

namespace veluna {

enum class InstallMode { BasicUi, Quiet, Passive };

struct WindowsUpdateSettings {
  InstallMode install_mode = InstallMode::Passive;
  std::vector<std::string> installer_args;
};

struct UpdaterSettings {
  std::vector<Url> endpoints;
  std::string pubkey;
  WindowsUpdateSettings windows;
  bool require_signed_version = false;
  bool allow_downgrades = false;
  bool dangerous_insecure_transport_protocol = false;
};

// Reads and checks the section: every key in camelCase or hyphenated form,
// unknown keys and wrong types refused, every endpoint https unless the
// insecure-transport switch is on. The TLS-check switches are refused when
// set: certificates and host names are always verified.
[[nodiscard]] Result<UpdaterSettings> parse_updater_settings(const nlohmann::json& section);

}  // namespace veluna
