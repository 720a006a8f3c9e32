// One wording for operating-system errors wherever they reach the user:
// the system's message, then " (os error N)".
#pragma once

#include <string>
#include <system_error>

namespace veluna {

// For a plain errno value.
inline std::string os_error_text(int code) {
  return std::generic_category().message(code) + " (os error " + std::to_string(code) + ")";
}

// For an error code, with its own category's message.
inline std::string os_error_text(const std::error_code& ec) {
  return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

}  // namespace veluna
