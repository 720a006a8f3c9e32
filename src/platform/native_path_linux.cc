// Linux file names are bytes, mostly UTF-8; removing needs no write permission on the
// file itself.
#include <system_error>

#include "platform/native_path.h"
#include "platform/utf8.h"

namespace veluna {

std::string native_path_utf8_lossy(const std::filesystem::path& path) {
  return utf8_lossy(path.native());
}

void remove_file_quietly(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

}  // namespace veluna
