// Removing needs no write permission on the file itself on Linux.
#include <system_error>

#include "platform/native_path.h"

namespace veluna {

void remove_file_quietly(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

}  // namespace veluna
