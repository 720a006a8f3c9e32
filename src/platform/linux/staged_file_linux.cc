// Staged files on Linux: an unnamed file (O_TMPFILE) on the target's file system,
// linked into place when published. File systems without unnamed files get a file
// with a random private name (mode 0600, created exclusively) that is removed unless
// published. Plain system calls only, so the portable library carries it here.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

#include "platform/os_error.h"
#include "platform/staged_file.h"

namespace veluna {
namespace {

namespace fs = std::filesystem;

std::string random_name() {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  std::uniform_int_distribution<std::size_t> pick(0, sizeof(kChars) - 2);
  std::string name = ".staged-";
  for (int i = 0; i < 12; ++i) name += kChars[pick(random)];
  return name;
}

std::string fd_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

struct StagedFile::Handle {
  int fd = -1;
  fs::path private_name;  // empty for an unnamed file
  bool published = false;

  ~Handle() {
    if (fd >= 0) ::close(fd);
    if (!private_name.empty() && !published) ::unlink(private_name.c_str());
  }
};

StagedFile::StagedFile(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
StagedFile::StagedFile(StagedFile&&) noexcept = default;
StagedFile& StagedFile::operator=(StagedFile&&) noexcept = default;
StagedFile::~StagedFile() = default;

Result<StagedFile> StagedFile::create(const fs::path& folder) {
  auto handle = std::make_unique<Handle>();
  handle->fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (handle->fd >= 0) return StagedFile(std::move(handle));
  // Older kernels and some file systems have no unnamed files.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    return Error{os_error_text(errno)};
  }
  for (int attempt = 0; attempt < 16; ++attempt) {
    const fs::path name = folder / random_name();
    handle->fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (handle->fd >= 0) {
      handle->private_name = name;
      return StagedFile(std::move(handle));
    }
    if (errno != EEXIST) return Error{os_error_text(errno)};
  }
  return Error{os_error_text(EEXIST)};
}

Status StagedFile::write(std::string_view bytes) {
  if (!handle_ || handle_->fd < 0 || handle_->published) return Error{os_error_text(EBADF)};
  while (!bytes.empty()) {
    const ssize_t n = ::write(handle_->fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{os_error_text(errno)};
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Status StagedFile::publish(const fs::path& path) {
  if (!handle_ || handle_->fd < 0 || handle_->published) return Error{os_error_text(EBADF)};
  if (!handle_->private_name.empty()) {
    // link() never replaces an existing name.
    if (::link(handle_->private_name.c_str(), path.c_str()) != 0)
      return Error{os_error_text(errno)};
    ::unlink(handle_->private_name.c_str());
  } else if (::linkat(AT_FDCWD, fd_path(handle_->fd).c_str(), AT_FDCWD, path.c_str(),
                      AT_SYMLINK_FOLLOW) != 0) {
    const int err = errno;
    // Without /proc, the direct form (which may need privileges) is the only other way.
    if (err != ENOENT || ::access("/proc/self/fd", X_OK) == 0 ||
        ::linkat(handle_->fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) != 0) {
      return Error{os_error_text(err)};
    }
  }
  handle_->published = true;
  ::close(handle_->fd);
  handle_->fd = -1;
  return {};
}

Result<fs::path> StagedFile::read_path() const {
  if (!handle_ || handle_->fd < 0) return Error{os_error_text(EBADF)};
  if (!handle_->private_name.empty()) return handle_->private_name;
  return fs::path(fd_path(handle_->fd));
}

}  // namespace veluna
