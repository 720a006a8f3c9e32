// What the updater tests on Windows ask of files: a staged file's private name, and
// whether a file can be opened with given rights and sharing.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace staged_probe {

// The private name of a staged file.
inline bool is_staged_name(const std::filesystem::path& p) {
  const std::wstring name = p.filename().native();
  return std::wstring_view(name).substr(0, 8) == std::wstring_view(L".staged-");
}

inline bool opens(const std::filesystem::path& p, DWORD access, DWORD share) {
  HANDLE h = CreateFileW(p.c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

}  // namespace staged_probe
