// Settings files on Linux: opened without blocking and read only when they are
// regular files, so a FIFO, a device or a folder in their place cannot hold up or
// flood the start.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

#include "platform/file_read.h"
#include "platform/os_error.h"

namespace veluna {

namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

Error read_error(const std::filesystem::path& path, const std::string& cause) {
  return Error{"cannot read " + path.string() + ": " + cause};
}

}  // namespace

Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
  try {
    // Checked before opening, so a device is never even opened; checked again on the
    // open file, which may have been swapped in between.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return read_error(path, os_error_text(errno));
    if (!S_ISREG(st.st_mode)) return read_error(path, "not a regular file");
    int raw;
    do {
      raw = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (raw < 0 && errno == EINTR);
    if (raw < 0) return read_error(path, os_error_text(errno));
    Fd fd(raw);
    if (::fstat(fd.get(), &st) != 0) return read_error(path, os_error_text(errno));
    if (!S_ISREG(st.st_mode)) return read_error(path, "not a regular file");
    auto text = read_to_end(static_cast<std::size_t>(st.st_size), max_bytes,
                            [&](char* into, std::size_t count) -> Result<std::size_t> {
                              for (;;) {
                                const ssize_t n = ::read(fd.get(), into, count);
                                if (n >= 0) return static_cast<std::size_t>(n);
                                if (errno != EINTR) return Error{os_error_text(errno)};
                              }
                            });
    if (!text) return read_error(path, text.error().text);
    return text;
  } catch (const std::bad_alloc&) {
    return read_error(path, "out of memory");
  }
}

}  // namespace veluna
