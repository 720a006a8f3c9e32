/*
 * Checks archive entry names before extraction and prepares the place each entry is written to:
 * is_safe_entry_name rejects empty, absolute, drive-lettered and parent-climbing names, and
 * make_entry_place creates the folders an entry needs.
 */
#include <string_view>
#include <system_error>

#include "updates/zip_extract.h"

#include "platform/os_error.h"

namespace veluna {

bool is_safe_entry_name(std::string_view name) {
  if (name.empty()) return false;
  if (name.front() == '/' || name.front() == '\\') return false;
  if (name.size() >= 2 && name[1] == ':') return false;  // drive letter
  std::size_t start = 0;
  // Splits on both slash kinds: for "a/../b" the parts are "a" then "..", so the name fails, while
  // "a..b" passes.
  while (start <= name.size()) {
    const auto end = name.find_first_of("/\\", start);
    const auto part =
        name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part == "..") return false;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return true;
}

Result<bool> make_entry_place(const std::filesystem::path& target, bool directory) {
  std::error_code ec;
  if (directory) {
    std::filesystem::create_directories(target, ec);
    if (ec) return Error{os_error_text(ec)};
    // False means a directory entry needs nothing written; true means a file goes at target and
    // its parent now exists.
    return false;
  }
  if (target.has_parent_path()) {
    std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) return Error{os_error_text(ec)};
  }
  return true;
}

}  // namespace veluna
