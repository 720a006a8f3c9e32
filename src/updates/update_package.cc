#include "updates/update_package.h"

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#endif

#include "platform/os_error.h"

namespace veluna {
namespace {

namespace fs = std::filesystem;

Error os_error(int code) { return Error{os_error_text(code)}; }

Error os_error(const std::error_code& ec) { return Error{os_error_text(ec)}; }

// A stored entry name must stay inside the folder on every system we ship to.
bool is_safe_entry_name(std::string_view name) {
  if (name.empty()) return false;
  if (name.front() == '/' || name.front() == '\\') return false;
  if (name.size() >= 2 && name[1] == ':') return false;  // drive letter
  std::size_t start = 0;
  while (start <= name.size()) {
    const auto end = name.find_first_of("/\\", start);
    const auto part = name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part == "..") return false;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return true;
}

std::FILE* open_new_file(const fs::path& path) {
#ifdef _WIN32
  // msvcrt ignores the "x" mode flag and would truncate an existing file, so the
  // exclusive create is asked of _wopen instead.
  const int fd = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd == -1) return nullptr;
  std::FILE* f = _fdopen(fd, "wb");
  if (f == nullptr) {
    const int err = errno;  // the caller reports errno; closing must not change it
    _close(fd);
    errno = err;
  }
  return f;
#else
  return std::fopen(path.c_str(), "wbx");
#endif
}

struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};

}  // namespace

Result<PackageKind> detect_package_kind(std::string_view b) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
  if (b.size() < 2) return Error{"invalid updater binary format"};
  if (b.size() >= 4 && b[0] == 'P' && b[1] == 'K' &&
      ((at(2) == 3 && at(3) == 4) || (at(2) == 5 && at(3) == 6) || (at(2) == 7 && at(3) == 8))) {
    return PackageKind::Zip;
  }
  if (b.size() >= 8 && b.substr(0, 8) == std::string_view("PK00PK\x03\x04", 8)) return PackageKind::Zip;
  if (b[0] == 'M' && b[1] == 'Z') return PackageKind::Nsis;
  if (b.size() >= 8 && b.substr(0, 8) == std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)) {
    return PackageKind::Msi;
  }
  return Error{"invalid updater binary format"};
}

Result<fs::path> create_update_folder(const fs::path& temp_root, std::string_view product, std::string_view version) {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  if (sodium_init() < 0) return Error{"the random source could not start"};
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string name = std::string(product) + "-" + std::string(version) + "-updater-";
    for (int i = 0; i < 6; ++i) name += kChars[randombytes_uniform(sizeof(kChars) - 1)];
    std::error_code ec;
    const fs::path folder = temp_root / name;
    if (fs::create_directory(folder, ec)) return folder;
    if (ec) return os_error(ec);
    // Taken already: draw again.
  }
  return os_error(EEXIST);
}

Status write_new_file(const fs::path& path, std::string_view bytes) {
  std::FILE* f = open_new_file(path);
  if (f == nullptr) return os_error(errno);
  const std::size_t written = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), f);
  const int write_errno = errno;
  if (written != bytes.size()) {
    std::fclose(f);
    return os_error(write_errno != 0 ? write_errno : EIO);
  }
  if (std::fclose(f) != 0) return os_error(errno);
  return {};
}

Status extract_zip(std::string_view bytes, const fs::path& folder, std::uint64_t max_total) {
  std::unique_ptr<archive, ArchiveCloser> a(archive_read_new());
  if (!a) return Error{"i/o error"};
  archive_read_support_format_zip(a.get());
  if (archive_read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    return Error{"invalid Zip archive: " + std::string(archive_error_string(a.get()) ? archive_error_string(a.get()) : "")};
  }
  const auto archive_error = [&](const char* kind) {
    const char* text = archive_error_string(a.get());
    return Error{std::string(kind) + (text ? text : "unknown error")};
  };
  std::uint64_t total = 0;
  std::vector<char> buffer(64 * 1024);
  while (true) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(a.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return archive_error("invalid Zip archive: ");
    const char* raw_name = archive_entry_pathname(entry);
    const std::string name = raw_name ? raw_name : "";
    if (!is_safe_entry_name(name)) {
      return Error{"invalid Zip archive: entry `" + name + "` would be written outside the extraction folder"};
    }
    const auto type = archive_entry_filetype(entry);
    if (archive_entry_hardlink(entry) != nullptr || archive_entry_symlink(entry) != nullptr ||
        (type != AE_IFREG && type != AE_IFDIR)) {
      return Error{"unsupported Zip archive: entry `" + name + "` is a link or a special file"};
    }
    if (archive_entry_is_encrypted(entry)) return Error{"unsupported Zip archive: entry `" + name + "` is encrypted"};
    const fs::path target = folder / fs::path(std::u8string(name.begin(), name.end())).relative_path();
    std::error_code ec;
    if (type == AE_IFDIR) {
      fs::create_directories(target, ec);
      if (ec) return os_error(ec);
      continue;
    }
    if (target.has_parent_path()) {
      fs::create_directories(target.parent_path(), ec);
      if (ec) return os_error(ec);
    }
    std::FILE* f = open_new_file(target);
    if (f == nullptr) return os_error(errno);
    while (true) {
      const la_ssize_t n = archive_read_data(a.get(), buffer.data(), buffer.size());
      if (n == 0) break;
      if (n < 0) {
        std::fclose(f);
        return archive_error("invalid Zip archive: ");
      }
      total += static_cast<std::uint64_t>(n);
      if (total > max_total) {
        std::fclose(f);
        return Error{"unsupported Zip archive: the archive unpacks to more than " + std::to_string(max_total) +
                     " bytes"};
      }
      if (std::fwrite(buffer.data(), 1, static_cast<std::size_t>(n), f) != static_cast<std::size_t>(n)) {
        std::fclose(f);
        return Error{"i/o error"};
      }
    }
    if (std::fclose(f) != 0) return Error{"i/o error"};
#ifndef _WIN32
    // Keep the entry's permission bits (an installer must stay executable), never set-id bits.
    const auto mode = archive_entry_perm(entry);
    fs::permissions(target, static_cast<fs::perms>(mode & 0755) | fs::perms::owner_read | fs::perms::owner_write,
                    ec);
#endif
  }
  return {};
}

Result<FoundInstaller> find_installer_in(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return os_error(ec);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& p = it->path();
    const auto ext = p.extension();
    if (ext == ".exe") return FoundInstaller{p, PackageKind::Nsis};
    if (ext == ".msi") return FoundInstaller{p, PackageKind::Msi};
  }
  if (ec) return os_error(ec);
  return Error{"binary for the current target not found in the archive"};
}

}  // namespace veluna
