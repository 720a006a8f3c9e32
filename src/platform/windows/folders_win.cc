// Environment variables and the per-user folders on Windows: the known-folder API
// for the roaming and local application-data folders, the system's temp path.
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/folders.h"
#include "platform/windows/win_text.h"

namespace veluna {

namespace {

Result<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
  if (FAILED(hr)) {
    CoTaskMemFree(path);
    return Error{win::os_error_text(static_cast<std::uint32_t>(hr))};
  }
  std::filesystem::path folder(path);
  CoTaskMemFree(path);
  return folder;
}

}  // namespace

std::optional<std::string> env_read(std::string_view name) {
  const std::wstring wname = win::widen(name);
  std::wstring value(256, L'\0');
  for (;;) {
    SetLastError(0);
    const DWORD n = GetEnvironmentVariableW(wname.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();  // set and empty
    }
    if (n < value.size()) {
      value.resize(n);
      return win::narrow_strict(value);  // nothing when it is not valid Unicode
    }
    value.resize(n);  // n counts the terminating NUL here
  }
}

Result<std::filesystem::path> user_config_folder() { return known_folder(FOLDERID_RoamingAppData); }

Result<std::filesystem::path> user_data_folder() { return known_folder(FOLDERID_LocalAppData); }

Result<std::filesystem::path> temp_folder() {
  wchar_t buffer[MAX_PATH + 2];
  const DWORD n = GetTempPathW(MAX_PATH + 2, buffer);
  if (n == 0 || n > MAX_PATH + 1) return Error{win::last_error_text()};
  return std::filesystem::path(std::wstring(buffer, n));
}

}  // namespace veluna
