// Staged files on Windows, which has no unnamed files: a file with a random private
// name in the target folder, held open without write or delete sharing and marked
// for deletion while it is written. Windows refuses every new open of a file marked
// for deletion, and the sharing refuses anyone who wants to run, change, rename or
// delete it; the mark makes the system delete it when the handle closes, even when
// the process dies. Publishing clears the mark and renames the file through the open
// handle, never over an existing name.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/staged_file.h"
#include "platform/windows/win_text.h"

namespace veluna {
namespace {

namespace fs = std::filesystem;

std::wstring random_name() {
  static constexpr wchar_t kChars[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  std::uniform_int_distribution<std::size_t> pick(0, sizeof(kChars) / sizeof(kChars[0]) - 2);
  std::wstring name(L".staged-xxxxxxxxxxxx.tmp");
  for (std::size_t i = 8; i < 20; ++i) name[i] = kChars[pick(random)];
  return name;
}

Error last_error() { return Error{win::last_error_text()}; }

bool mark_for_deletion(HANDLE file, bool on) {
  FILE_DISPOSITION_INFO info{};
  info.DeleteFile = on ? TRUE : FALSE;
  return SetFileInformationByHandle(file, FileDispositionInfo, &info, sizeof info) != 0;
}

// Renames the open file to `target`, failing when the name exists.
bool rename_open_file(HANDLE file, const std::wstring& target) {
  const std::size_t name_bytes = target.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name_bytes + sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = FALSE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name_bytes);
  std::memcpy(info->FileName, target.c_str(), name_bytes + sizeof(wchar_t));
  return SetFileInformationByHandle(file, FileRenameInfo, info,
                                    static_cast<DWORD>(buffer.size())) != 0;
}

}  // namespace

struct StagedFile::Handle {
  HANDLE file = INVALID_HANDLE_VALUE;
  fs::path private_name;
  // Once read_path has handed out the name, the handle only reads and the file is no
  // longer marked: the object deletes it by name.
  bool readable = false;
  bool published = false;

  ~Handle() {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    if (readable && !published) DeleteFileW(private_name.c_str());
  }
};

StagedFile::StagedFile(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
StagedFile::StagedFile(StagedFile&&) noexcept = default;
StagedFile& StagedFile::operator=(StagedFile&&) noexcept = default;
StagedFile::~StagedFile() = default;

Result<StagedFile> StagedFile::create(const fs::path& folder) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(folder, ec);
  if (ec) return Error{win::os_error_text(static_cast<std::uint32_t>(ec.value()))};
  auto handle = std::make_unique<Handle>();
  for (int attempt = 0; attempt < 16; ++attempt) {
    const fs::path name = absolute / random_name();
    // Reading is shared so that read_path can reopen the file through this handle;
    // while the file is marked for deletion nobody else can open it at all.
    handle->file = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                               nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (handle->file == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      return last_error();
    }
    handle->private_name = name;
    if (!mark_for_deletion(handle->file, true)) {
      Error e = last_error();
      CloseHandle(handle->file);
      handle->file = INVALID_HANDLE_VALUE;
      DeleteFileW(name.c_str());
      return e;
    }
    return StagedFile(std::move(handle));
  }
  return Error{win::os_error_text(ERROR_FILE_EXISTS)};
}

Status StagedFile::write(std::string_view bytes) {
  if (!handle_ || handle_->file == INVALID_HANDLE_VALUE || handle_->readable ||
      handle_->published) {
    return Error{win::os_error_text(ERROR_INVALID_HANDLE)};
  }
  while (!bytes.empty()) {
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(handle_->file, bytes.data(), piece, &written, nullptr)) return last_error();
    bytes.remove_prefix(written);
  }
  return {};
}

Status StagedFile::publish(const fs::path& path) {
  if (!handle_ || handle_->file == INVALID_HANDLE_VALUE || handle_->published) {
    return Error{win::os_error_text(ERROR_INVALID_HANDLE)};
  }
  std::error_code ec;
  const fs::path target = fs::absolute(path, ec);
  if (ec) return Error{win::os_error_text(static_cast<std::uint32_t>(ec.value()))};
  if (handle_->readable) {
    // The reading handle shares no deletion, which a rename needs.
    CloseHandle(handle_->file);
    handle_->file = INVALID_HANDLE_VALUE;
    if (!MoveFileExW(handle_->private_name.c_str(), target.c_str(), 0)) return last_error();
  } else {
    // A file marked for deletion cannot be renamed.
    if (!mark_for_deletion(handle_->file, false)) return last_error();
    if (!rename_open_file(handle_->file, target.native())) {
      Error e = last_error();
      (void)mark_for_deletion(handle_->file, true);
      return e;
    }
    // Published, it is an ordinary file (the system may keep a temporary one in memory
    // only); a file that keeps the hint works all the same.
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    (void)SetFileInformationByHandle(handle_->file, FileBasicInfo, &basic, sizeof basic);
    CloseHandle(handle_->file);
    handle_->file = INVALID_HANDLE_VALUE;
  }
  handle_->published = true;
  return {};
}

Result<fs::path> StagedFile::read_path() const {
  if (!handle_ || handle_->file == INVALID_HANDLE_VALUE || handle_->published) {
    return Error{win::os_error_text(ERROR_INVALID_HANDLE)};
  }
  if (handle_->readable) return handle_->private_name;
  // A reader by name (the C library's, say) shares neither writing nor deletion, so
  // this process's own handle must give up both first. The file is reopened for
  // reading through the handle, so it never stands unopened: a handle that shares only
  // reading keeps others from changing, renaming or deleting it meanwhile.
  if (!mark_for_deletion(handle_->file, false)) return last_error();
  HANDLE bridge = ReOpenFile(handle_->file, GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
  if (bridge == INVALID_HANDLE_VALUE) {
    Error e = last_error();
    (void)mark_for_deletion(handle_->file, true);
    return e;
  }
  CloseHandle(handle_->file);
  handle_->file = bridge;
  handle_->readable = true;  // from here on deleted by name unless published
  HANDLE reader = ReOpenFile(bridge, GENERIC_READ, FILE_SHARE_READ, 0);
  if (reader == INVALID_HANDLE_VALUE) return last_error();
  CloseHandle(bridge);
  handle_->file = reader;
  return handle_->private_name;
}

}  // namespace veluna
