// The system opener on Win32: the shell's "open" verb for an address or a file,
// which starts the handler that the user chose for its scheme or type.
#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include <cwctype>
#include <filesystem>
#include <string>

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

// Longest address handed over: the system's URL limit (INTERNET_MAX_URL_LENGTH). The
// shell's URL functions refuse longer ones, and handlers get the address on a command
// line built from their own registered command, whose length this program cannot know.
constexpr std::size_t kMaxAddressLength = 2083;

// The handler's registered command puts the address in quotes ("%1"), which a quotation
// mark in it ends and a backslash before the closing one escapes; outside them a space or
// a tab splits it: such an address would reach the handler as other arguments. An
// address may not hold these characters as themselves (the address parser leaves them
// in mailto: and tel: addresses, and a backslash in a query), so their percent-encoded
// form names the same thing.
std::wstring encode_command_line_breakers(std::wstring_view address) {
  std::wstring out;
  out.reserve(address.size());
  for (wchar_t c : address) {
    switch (c) {
      case L' ':
        out += L"%20";
        break;
      case L'\t':
        out += L"%09";
        break;
      case L'"':
        out += L"%22";
        break;
      case L'\\':
        out += L"%5C";
        break;
      default:
        out += c;
    }
  }
  return out;
}

class ShellOpener : public SystemOpener {
 public:
  Status open_with_default(std::string_view target) override {
    std::wstring wide = win::widen(target);
    if (has_scheme(wide)) {
      wide = encode_command_line_breakers(wide);
      if (wide.size() > kMaxAddressLength)
        return Error{"address too long for the system's handlers: " + std::to_string(wide.size()) +
                     " characters, at most " + std::to_string(kMaxAddressLength)};
    } else if (!std::filesystem::path(wide).is_absolute()) {
      return Error{"not an address or an absolute path: " + std::string(target)};
    }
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
