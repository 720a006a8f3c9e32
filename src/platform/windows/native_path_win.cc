// A read-only file cannot be deleted on Windows until the attribute is cleared.
#include <system_error>

#include "platform/native_path.h"

namespace veluna {

void remove_file_quietly(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, ec);
  fs::remove(path, ec);
}

}  // namespace veluna
