/*
 * Text helpers for paths: Unicode white-space trimming, UTF-8 conversion, and a path's file name
 * or containing folder, answering nothing where a path has no such part.
 */
#include "downloads/path_text.h"

#include <cstdint>
#include <optional>

#include "base/utf8.h"

namespace veluna {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::string_view trim_unicode_white_space(std::string_view s) {
  // Leading: decode forwards.
  size_t begin = 0;
  while (begin < s.size()) {
    const Utf8Step step = decode_utf8_at(s, begin);
    // An invalid sequence stops the trim, so malformed bytes at the front stay.
    if (!step.valid || !is_white_space(step.code_point)) break;
    begin += step.length;
  }
  // Trailing: step back to the start of each code point.
  size_t end = s.size();
  while (end > begin) {
    size_t start = end - 1;
    while (start > begin && (static_cast<uint8_t>(s[start]) & 0xC0) == 0x80) --start;
    const Utf8Step step = decode_utf8_at(s, start);
    // The decoded length must reach exactly to end, or the tail is a broken sequence and trimming
    // stops; e.g. "a" then U+3000 (three bytes) steps back 3 and leaves "a".
    if (!step.valid || step.length != end - start || !is_white_space(step.code_point)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

std::string path_as_text_lossy(const std::filesystem::path& path) { return path_utf8_lossy(path); }

std::filesystem::path path_from_text(std::string_view utf8) { return path_from_utf8(utf8); }

std::optional<std::filesystem::path> path_final_component(const std::filesystem::path& path) {
  // The last element that is neither empty (a trailing separator) nor ".".
  std::optional<std::filesystem::path> last;
  for (const auto& part : path) {
    if (part.empty() || part == ".") continue;
    last = part;
  }
  if (!last) return std::nullopt;
  // E.g. "/" or "dir/.." give nothing, since neither names a file.
  if (*last == ".." || *last == path.root_name() || *last == path.root_directory()) {
    return std::nullopt;
  }
  return last;
}

std::optional<std::filesystem::path> path_containing_folder(const std::filesystem::path& path) {
  if (path.empty() || path == path.root_path()) return std::nullopt;
  const std::filesystem::path parent = path.parent_path();
  // A bare "a.txt" gives an empty parent rather than nothing.
  if (parent == path) return std::nullopt;
  return parent;
}

}  // namespace veluna
