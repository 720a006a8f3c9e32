// Stands in for an update installer: writes its own command line (UTF-8) to the file
// named by VELUNA_FAKE_INSTALLER_OUT and ends.
#include <windows.h>

#include <string>

#include "platform/windows/win_text.h"

int wmain() {
  wchar_t out[32768];
  const DWORD n = GetEnvironmentVariableW(L"VELUNA_FAKE_INSTALLER_OUT", out, 32768);
  if (n == 0 || n >= 32768) return 2;
  const std::string line = veluna::win::narrow_lossy(GetCommandLineW());
  // Written under a temporary name and then renamed, so the reader never sees half.
  const std::wstring partial = std::wstring(out, n) + L".part";
  HANDLE f = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 3;
  DWORD written = 0;
  WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(f);
  return MoveFileExW(partial.c_str(), out, MOVEFILE_REPLACE_EXISTING) ? 0 : 4;
}
