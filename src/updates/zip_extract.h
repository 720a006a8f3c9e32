// Unpacking a ZIP update package into the update folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "platform/result.h"

namespace veluna {

// Limit on what one archive may unpack to.
inline constexpr std::uint64_t kMaxExtractedBytes = 2ull * 1024 * 1024 * 1024;

// A stored entry name that stays inside the folder on every system we ship to: not
// empty, not absolute, no drive letter, no ".." part (either slash separates parts).
[[nodiscard]] bool is_safe_entry_name(std::string_view name);

// Extracts the ZIP archive at `archive` into `folder`. Refused before anything is
// written: entries that would land outside the folder, links and special files,
// encrypted entries, and an archive whose directory declares more than `max_total`
// bytes in all or in one entry. While unpacking, the bytes really written are counted
// against the same limit, since a declared size can lie.
[[nodiscard]] Status extract_zip_file(const std::filesystem::path& archive,
                                      const std::filesystem::path& folder,
                                      std::uint64_t max_total = kMaxExtractedBytes);

}  // namespace veluna
