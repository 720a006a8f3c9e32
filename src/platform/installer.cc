/*
 * Turns a system-shell launch result into display text. Values above 32 mean the installer
 * started, and the known small codes get fixed wording or the system's own message.
 */
#include "platform/installer.h"

namespace veluna {

std::optional<std::string> installer_launch_error_text(
    std::int64_t result, const std::function<std::string(std::int64_t)>& system_message) {
  if (result > 32) return std::nullopt;
  switch (result) {
    case 0:
      return "the system is out of memory or resources";
    case 2:
    case 3:
    case 5:
    case 8:
    case 11:
      // These codes get the system's text and the number, so 5 gives "<message> (os error 5)".
      return system_message(result) + " (os error " + std::to_string(result) + ")";
    case 26:
      return "a sharing violation occurred";
    case 27:
    case 31:
      return "no application is associated with the installer";
    case 28:
    case 29:
    case 30:
      return "the DDE transaction failed";
    case 32:
      return "the specified DLL was not found";
    default:
      return "ShellExecuteW failed with code " + std::to_string(result);
  }
}

}  // namespace veluna
