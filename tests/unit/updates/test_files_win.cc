// What the update tests ask of files on Windows, where a staged package has a private
// name: it must refuse anyone who would run or change it.
#include <windows.h>

#include <string_view>

#include "test_support.h"

namespace veluna::testing {

namespace {

bool opens(const std::filesystem::path& p, DWORD access, DWORD share) {
  HANDLE h = CreateFileW(p.c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

}  // namespace

bool nothing_runnable_under(const std::filesystem::path& root) {
  constexpr DWORD kAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_directory()) continue;
    const std::filesystem::path& p = entry.path();
    const std::wstring name = p.filename().native();
    if (std::wstring_view(name).substr(0, 8) != std::wstring_view(L".staged-")) return false;
    // Starting a program opens its file to execute, sharing reading and deletion.
    if (opens(p, FILE_EXECUTE, FILE_SHARE_READ | FILE_SHARE_DELETE) ||
        opens(p, GENERIC_WRITE, kAll) || opens(p, DELETE, kAll)) {
      return false;
    }
  }
  return true;
}

std::error_code missing_parent_folder_error() {
  return {ERROR_PATH_NOT_FOUND, std::system_category()};
}

}  // namespace veluna::testing
