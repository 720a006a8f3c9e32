// Helpers shared by the update tests: fixture files, ZIP archives made in memory,
// private temporary folders, and signing with the project's test key. Portable: the
// suites run on Linux and, cross-built, under wine.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "base/base64.h"

namespace veluna::testing {

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

inline std::filesystem::path fixtures() { return VELUNA_UPDATES_FIXTURES; }
inline std::filesystem::path keys() { return VELUNA_KEYS_FIXTURES; }
inline std::string fixture(const std::string& name) { return read_file(fixtures() / name); }
inline std::string fixture_b64(const std::string& name) { return base64_encode(fixture(name)); }
inline std::string test_pubkey_b64() { return base64_encode(read_file(keys() / "test.pub")); }

struct ZipEntry {
  std::string name;
  std::string data;  // a symbolic link's target
  enum Type { File, Dir, Symlink } type = File;
  int mode = 0644;
};

namespace zip_detail {

inline std::uint32_t crc32(const std::string& data) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : data) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

inline void put16(std::string& s, unsigned v) {
  s += static_cast<char>(v & 0xff);
  s += static_cast<char>((v >> 8) & 0xff);
}

inline void put32(std::string& s, std::uint32_t v) {
  put16(s, v & 0xffff);
  put16(s, v >> 16);
}

}  // namespace zip_detail

// A ZIP archive of stored entries, made on a Unix system as far as the archive says
// (file type and mode in the entries' external attributes), as packaging tools write it.
inline std::string make_zip(const std::vector<ZipEntry>& entries) {
  using namespace zip_detail;
  std::string out, directory;
  for (const auto& e : entries) {
    const std::string data = e.type == ZipEntry::Dir ? std::string() : e.data;
    const std::uint32_t crc = crc32(data);
    const std::uint32_t unix_mode = e.type == ZipEntry::Dir ? (0040000u | 0755u)
                                    : e.type == ZipEntry::Symlink
                                        ? (0120000u | 0777u)
                                        : (0100000u | static_cast<unsigned>(e.mode));
    const std::uint32_t attributes = (unix_mode << 16) | (e.type == ZipEntry::Dir ? 0x10u : 0u);
    const auto offset = static_cast<std::uint32_t>(out.size());
    put32(out, 0x04034b50);
    put16(out, 20);     // version needed
    put16(out, 0x800);  // UTF-8 names
    put16(out, 0);      // stored
    put32(out, 0);      // time, date
    put32(out, crc);
    put32(out, static_cast<std::uint32_t>(data.size()));
    put32(out, static_cast<std::uint32_t>(data.size()));
    put16(out, static_cast<unsigned>(e.name.size()));
    put16(out, 0);
    out += e.name + data;

    put32(directory, 0x02014b50);
    put16(directory, (3u << 8) | 20u);  // made on Unix
    put16(directory, 20);
    put16(directory, 0x800);
    put16(directory, 0);
    put32(directory, 0);
    put32(directory, crc);
    put32(directory, static_cast<std::uint32_t>(data.size()));
    put32(directory, static_cast<std::uint32_t>(data.size()));
    put16(directory, static_cast<unsigned>(e.name.size()));
    put16(directory, 0);  // extra
    put16(directory, 0);  // comment
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    put32(directory, attributes);
    put32(directory, offset);
    directory += e.name;
  }
  const auto directory_at = static_cast<std::uint32_t>(out.size());
  out += directory;
  put32(out, 0x06054b50);
  put32(out, 0);
  put16(out, static_cast<unsigned>(entries.size()));
  put16(out, static_cast<unsigned>(entries.size()));
  put32(out, static_cast<std::uint32_t>(directory.size()));
  put32(out, directory_at);
  put16(out, 0);
  return out;
}

// A fresh folder of its own under the system's temporary folder.
inline std::filesystem::path make_temp_dir(const std::string& tag) {
  static std::mt19937_64 random{std::random_device{}()};
  const char* letters = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (;;) {
    std::string name = "veluna-" + tag + "-";
    for (int i = 0; i < 10; ++i) name += letters[random() % 36];
    const auto dir = std::filesystem::temp_directory_path() / name;
    std::error_code ec;
    if (std::filesystem::create_directory(dir, ec)) return dir;
    if (ec) return {};
  }
}

// Whether no file under `root` can be opened by name to be run or changed: the package
// while it is checked. Linux: nothing under `root` at all (the file has no name);
// Windows: only staged files, which their sharing keeps closed to others.
bool nothing_runnable_under(const std::filesystem::path& root);

// The error that making a folder inside a missing folder gives on this system.
std::error_code missing_parent_folder_error();

// Ed25519 signature (64 bytes) of `message` with a secret key in libsodium's form
// (seed, then public key); empty on failure. One per system's crypto library.
std::string test_ed25519_sign(const std::array<unsigned char, 64>& secret,
                              const std::string& message);

// The Base64 of the signature file that `minisign -S` (or `-S -l` for `legacy`) makes
// for `bytes` with the project's test key and this trusted comment; empty on failure.
std::string minisign_sign_b64(const std::string& bytes, const std::string& trusted_comment,
                              bool legacy = false);

}  // namespace veluna::testing
