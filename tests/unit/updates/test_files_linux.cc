// What the update tests ask of files on Linux.
#include <cerrno>

#include "test_support.h"

namespace veluna::testing {

bool nothing_runnable_under(const std::filesystem::path& root) {
  return std::filesystem::is_empty(root);
}

std::error_code missing_parent_folder_error() { return {ENOENT, std::generic_category()}; }

}  // namespace veluna::testing
