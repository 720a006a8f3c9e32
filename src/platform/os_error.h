// One wording for operating-system errors wherever they reach the user:
// the system's message, then " (os error N)".
#pragma once

#include <string>
#include <system_error>

namespace veluna {

// The message of an error code as UTF-8 text, whatever the system's own encoding of
// it (Windows gives std::error_code's messages in the ANSI code page).
std::string system_error_message(const std::error_code& ec);

// For a plain errno value.
inline std::string os_error_text(int code) {
  return system_error_message(std::error_code(code, std::generic_category())) + " (os error " +
         std::to_string(code) + ")";
}

// For an error code, with its own category's message.
inline std::string os_error_text(const std::error_code& ec) {
  return system_error_message(ec) + " (os error " + std::to_string(ec.value()) + ")";
}

}  // namespace veluna
