#include "platform/file_replace.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

#include "base/utf8.h"
#include "platform/os_error.h"

namespace veluna {

Status write_file_replacing(const std::filesystem::path& path, std::string_view text) {
  namespace fs = std::filesystem;
  // A random suffix, so two writers of the same file never share a temporary file.
  std::random_device rd;
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(rd()));
  fs::path temp = path;
  temp += suffix;
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return make_error("cannot create " + path_utf8_lossy(temp));
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    if (!out) {
      out.close();
      std::error_code ignored;
      fs::remove(temp, ignored);
      return make_error("cannot write " + path_utf8_lossy(temp));
    }
  }
  std::error_code ec;
  fs::rename(temp, path, ec);
  if (ec) {
    // An empty folder in the file's place holds nothing to lose and gives way; a folder
    // with content stays, and the write fails. (A FIFO, a device node or a link in the
    // file's place is replaced by the rename itself, without being opened.)
    std::error_code kind;
    if (fs::is_directory(fs::symlink_status(path, kind)) && fs::remove(path, kind)) {
      ec.clear();
      fs::rename(temp, path, ec);
    }
  }
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return make_error("cannot replace " + path_utf8_lossy(path) + ": " + system_error_message(ec));
  }
  return {};
}

}  // namespace veluna
