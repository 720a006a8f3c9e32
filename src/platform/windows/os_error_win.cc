// Error messages on Windows. The C++ library gives them in the ANSI code page (a Korean
// system: code page 949), not UTF-8: system errors are asked of the system in UTF-16
// instead, and other messages are read in the ANSI code page when they are not UTF-8.
#include <windows.h>

#include "base/utf8.h"
#include "platform/os_error.h"
#include "platform/windows/win_text.h"

namespace veluna {

std::string system_error_message(const std::error_code& ec) {
  if (ec.category() == std::system_category())
    return win::system_message(static_cast<std::uint32_t>(ec.value()));
  std::string text = ec.message();
  if (is_valid_utf8(text) || text.empty()) return text;
  const int n =
      MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return utf8_lossy(text);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return win::narrow_lossy(wide);
}

}  // namespace veluna
