// The system opener on Win32: the shell's "open" verb for an address or a file,
// which starts the handler that the user chose for its scheme or type.
#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include <cwctype>
#include <filesystem>

#include "platform/opener.h"
#include "platform/windows/win_text.h"

namespace veluna {

namespace {

// "scheme:" with a scheme of two or more characters (one letter is a drive).
bool has_scheme(std::wstring_view text) {
  const auto colon = text.find(L':');
  if (colon == std::wstring_view::npos || colon < 2 || !std::iswalpha(text[0])) return false;
  for (wchar_t c : text.substr(0, colon)) {
    if (!(std::iswalnum(c) || c == L'+' || c == L'-' || c == L'.')) return false;
  }
  return true;
}

class ShellOpener : public SystemOpener {
 public:
  Status open_with_default(std::string_view target) override {
    const std::wstring wide = win::widen(target);
    if (!has_scheme(wide) && !std::filesystem::path(wide).is_absolute())
      return Error{"not an address or an absolute path: " + std::string(target)};
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // Synchronous, and no message box of the system's own: the error comes back.
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = wide.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info)) return Error{win::last_error_text()};
    return {};
  }
};

}  // namespace

std::unique_ptr<SystemOpener> make_system_opener() { return std::make_unique<ShellOpener>(); }

}  // namespace veluna
