// The downloaded package: its kind, the temporary folder and the installer search
// after a ZIP archive was unpacked (zip_extract.h).
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace veluna {

enum class PackageKind { Zip, Nsis, Msi };

// From the leading bytes (8 are enough); "invalid updater binary format" when unknown.
[[nodiscard]] Result<PackageKind> detect_package_kind(std::string_view bytes);

// A new folder in `temp_root`: product, "-", version, "-updater-" and six random characters.
[[nodiscard]] Result<std::filesystem::path> create_update_folder(
    const std::filesystem::path& temp_root, std::string_view product, std::string_view version);

struct FoundInstaller {
  std::filesystem::path path;
  PackageKind kind;  // Nsis or Msi
};

// The first entry of `folder`, in the file system's order, whose extension is
// exactly "exe" or "msi".
[[nodiscard]] Result<FoundInstaller> find_installer_in(const std::filesystem::path& folder);

}  // namespace veluna
