// Stands in for the system's handler of web and mail addresses in tests: appends its
// arguments, tab-separated, as one UTF-8 line to the file named by VELUNA_OPENER_RECORD
// (and does nothing without it).
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
  wchar_t path[MAX_PATH];
  const DWORD n = GetEnvironmentVariableW(L"VELUNA_OPENER_RECORD", path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return 0;
  std::wstring line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += L'\t';
    line += argv[i];
  }
  line += L'\n';
  const int size = WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string text(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), text.data(), size,
                      nullptr, nullptr);
  HANDLE f = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  const BOOL ok = WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(f);
  return ok ? 0 : 1;
}
