// Extraction of a ZIP update package into its temporary folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace veluna {

// Limit on what one archive may unpack to.
inline constexpr std::uint64_t kMaxExtractedBytes = 2ull * 1024 * 1024 * 1024;

// A stored entry name must stay inside the folder on every system we ship to:
// not empty, not absolute, no drive letter, no ".." part.
[[nodiscard]] bool is_safe_entry_name(std::string_view name);

// Makes the place of one entry: the folder itself for a folder entry, else the
// folders above the file. True when the caller goes on to write a file there.
[[nodiscard]] Result<bool> make_entry_place(const std::filesystem::path& target, bool directory);

// Extracts the archive at `archive` into `folder`. Entries that would land outside
// it and links are refused, and so is an archive that unpacks to more than
// `max_total` bytes.
[[nodiscard]] Status extract_zip_file(const std::filesystem::path& archive,
                                      const std::filesystem::path& folder,
                                      std::uint64_t max_total = kMaxExtractedBytes);

}  // namespace veluna
