// Windows file names are UTF-16 that may hold unpaired surrogates; a read-only file
// cannot be deleted until the attribute is cleared.
#include <system_error>

#include "platform/native_path.h"
#include "platform/utf8.h"

namespace veluna {

std::string native_path_utf8_lossy(const std::filesystem::path& path) {
  return *utf16_to_utf8(std::wstring_view(path.native()), true);
}

void remove_file_quietly(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, ec);
  fs::remove(path, ec);
}

}  // namespace veluna
