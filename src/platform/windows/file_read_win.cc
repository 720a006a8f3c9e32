// Settings files on Windows: read only when the name opens a file on disk (not a
// folder, a pipe or a device), with the same size cap as everywhere.
#include <windows.h>

#include <algorithm>
#include <new>

#include "platform/file_read.h"
#include "platform/windows/win_text.h"

namespace veluna {

namespace {

Error read_error(const std::filesystem::path& path, const std::string& cause) {
  return Error{"cannot read " + win::narrow_lossy(path.native()) + ": " + cause};
}

}  // namespace

Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
  try {
    // A folder does not open without backup semantics; a pipe or device does, and is
    // told apart by its type before anything is read.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return read_error(path, win::last_error_text());
    struct Closer {
      HANDLE h;
      ~Closer() { CloseHandle(h); }
    } closer{h};
    if (GetFileType(h) != FILE_TYPE_DISK) return read_error(path, "not a regular file");
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) return read_error(path, win::last_error_text());
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      return read_error(path, "not a regular file");
    const unsigned long long size =
        (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size > max_bytes) return read_error(path, "too large");
    auto text = read_to_end(static_cast<std::size_t>(size), max_bytes,
                            [&](char* into, std::size_t count) -> Result<std::size_t> {
                              const DWORD want =
                                  static_cast<DWORD>(std::min<std::size_t>(count, 1u << 20));
                              DWORD got = 0;
                              if (!ReadFile(h, into, want, &got, nullptr))
                                return Error{win::last_error_text()};
                              return static_cast<std::size_t>(got);
                            });
    if (!text) return read_error(path, text.error().text);
    return text;
  } catch (const std::bad_alloc&) {
    return read_error(path, "out of memory");
  }
}

}  // namespace veluna
