// The downloaded package on disk: its kind, the temporary folder, the
// installer file and the extraction of ZIP archives.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace veluna {

enum class PackageKind { Zip, Nsis, Msi };

// From the leading bytes; "invalid updater binary format" when unknown.
[[nodiscard]] Result<PackageKind> detect_package_kind(std::string_view bytes);

// A new folder in `temp_root`: product, "-", version, "-updater-" and six random characters.
[[nodiscard]] Result<std::filesystem::path> create_update_folder(const std::filesystem::path& temp_root,
                                                                 std::string_view product, std::string_view version);

// Writes `bytes` as a new file in one write.
[[nodiscard]] Status write_new_file(const std::filesystem::path& path, std::string_view bytes);

// Limit on what one archive may unpack to.
inline constexpr std::uint64_t kMaxExtractedBytes = 2ull * 1024 * 1024 * 1024;

// Extracts a ZIP archive into `folder`. Entries that would land outside it
// (absolute, drive or ".." paths) and links are refused, and so is an archive
// that unpacks to more than `max_total` bytes.
[[nodiscard]] Status extract_zip(std::string_view bytes, const std::filesystem::path& folder,
                                 std::uint64_t max_total = kMaxExtractedBytes);

struct FoundInstaller {
  std::filesystem::path path;
  PackageKind kind;  // Nsis or Msi
};

// The first entry of `folder`, in the file system's order, whose extension is
// exactly "exe" or "msi".
[[nodiscard]] Result<FoundInstaller> find_installer_in(const std::filesystem::path& folder);

}  // namespace veluna
