// Starting an update installer through the system shell: "open" the command with the
// joined parameters, no working folder, the normal show state.
#include <windows.h>
// After windows.h:
#include <objbase.h>
#include <shellapi.h>

#include "platform/installer.h"
#include "platform/windows/win_text.h"

namespace veluna {

Status launch_installer(const InstallerLaunch& launch) {
  const std::wstring command = launch.command.wstring();
  const std::wstring parameters = win::widen(launch.parameters);
  // The system shell may hand the start to extensions that it reaches through COM. A
  // thread already in COM (of either kind) is left as it is.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  HINSTANCE started = ShellExecuteW(nullptr, L"open", command.c_str(),
                                    parameters.empty() ? nullptr : parameters.c_str(), nullptr, SW_SHOWNORMAL);
  if (SUCCEEDED(com)) CoUninitialize();
  const auto result = static_cast<std::int64_t>(reinterpret_cast<INT_PTR>(started));
  auto text = installer_launch_error_text(
      result, [](std::int64_t code) { return win::system_message(static_cast<std::uint32_t>(code)); });
  if (text) return Error{*text};
  return {};
}

Result<std::filesystem::path> current_executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return Error{win::last_error_text()};
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer);
    }
    if (buffer.size() >= 32768) return Error{win::os_error_text(ERROR_INSUFFICIENT_BUFFER)};
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace veluna
