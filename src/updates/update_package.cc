/*
 * Identifies a downloaded update package from its leading bytes, makes a uniquely named folder for
 * it under a temporary root, and finds the installer in that folder after a ZIP archive was
 * unpacked. The three functions share no state and are called in that order by the install step.
 * Every failure comes back as an Error, and operating-system failures get the platform's error
 * text through the two local os_error overloads.
 */
#include "updates/update_package.h"

#include <cerrno>
#include <random>
#include <string>
#include <system_error>

#include "platform/os_error.h"

namespace veluna {
namespace {

namespace fs = std::filesystem;

Error os_error(int code) { return Error{os_error_text(code)}; }

Error os_error(const std::error_code& ec) { return Error{os_error_text(ec)}; }

}  // namespace

Result<PackageKind> detect_package_kind(std::string_view b) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
  // Two bytes are the least any test needs: the MZ test reads b[0] and b[1] with no size check of
  // its own, so this guard keeps those reads in range.
  if (b.size() < 2) return Error{"invalid updater binary format"};
  if (b.size() >= 4 && b[0] == 'P' && b[1] == 'K' &&
      ((at(2) == 3 && at(3) == 4) || (at(2) == 5 && at(3) == 6) || (at(2) == 7 && at(3) == 8))) {
    return PackageKind::Zip;
  }
  // A second accepted ZIP form is an exact eight-byte prefix, and bodies shorter than eight bytes
  // skip this test.
  if (b.size() >= 8 && b.substr(0, 8) == std::string_view("PK00PK\x03\x04", 8))
    return PackageKind::Zip;
  // Any body that starts with MZ is treated as an NSIS installer, with no further check.
  if (b[0] == 'M' && b[1] == 'Z') return PackageKind::Nsis;
  if (b.size() >= 8 && b.substr(0, 8) == std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)) {
    return PackageKind::Msi;
  }
  return Error{"invalid updater binary format"};
}

Result<fs::path> create_update_folder(const fs::path& temp_root, std::string_view product,
                                      std::string_view version) {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  // sizeof counts the closing NUL, so the top index is sizeof(kChars) - 2 = 61, the last of the 62
  // letters and digits.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof(kChars) - 2);
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string name = std::string(product) + "-" + std::string(version) + "-updater-";
    for (int i = 0; i < 6; ++i) name += kChars[pick(random)];
    std::error_code ec;
    const fs::path folder = temp_root / name;
    // create_directory returns false with no error when the name exists already, which leads to a
    // fresh draw; any other failure returns at once.
    if (fs::create_directory(folder, ec)) return folder;
    if (ec) return os_error(ec);
    // Taken already: draw again.
  }
  // After 16 draws that were all taken, the result is reported as an already-exists error.
  return os_error(EEXIST);
}

Result<FoundInstaller> find_installer_in(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return os_error(ec);
  // increment(ec) reports a failure through ec instead of throwing, and such a failure is returned
  // after the loop.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& p = it->path();
    const auto ext = p.extension();
    // Only .exe and .msi count, and the comparison is case-sensitive, so a file ending in .EXE is
    // passed over.
    if (ext == ".exe") return FoundInstaller{p, PackageKind::Nsis};
    if (ext == ".msi") return FoundInstaller{p, PackageKind::Msi};
  }
  if (ec) return os_error(ec);
  return Error{"binary for the current target not found in the archive"};
}

}  // namespace veluna
