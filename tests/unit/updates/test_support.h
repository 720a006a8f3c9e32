// Helpers shared by the update tests: fixture files, ZIP archives made in
// memory, and signing with the real minisign tool.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base64.h"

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
  std::string data;
  enum Type { File, Dir, Symlink } type = File;
  int mode = 0644;
};

inline std::string make_zip(const std::vector<ZipEntry>& entries) {
  std::vector<char> buf(1 << 20);
  size_t used = 0;
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  archive_write_open_memory(a, buf.data(), buf.size(), &used);
  for (const auto& e : entries) {
    archive_entry* en = archive_entry_new();
    archive_entry_set_pathname(en, e.name.c_str());
    if (e.type == ZipEntry::Dir) {
      archive_entry_set_filetype(en, AE_IFDIR);
      archive_entry_set_perm(en, 0755);
    } else if (e.type == ZipEntry::Symlink) {
      archive_entry_set_filetype(en, AE_IFLNK);
      archive_entry_set_symlink(en, e.data.c_str());
      archive_entry_set_perm(en, 0777);
    } else {
      archive_entry_set_filetype(en, AE_IFREG);
      archive_entry_set_perm(en, e.mode);
      archive_entry_set_size(en, static_cast<la_int64_t>(e.data.size()));
    }
    archive_write_header(a, en);
    if (e.type == ZipEntry::File) archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(en);
  }
  archive_write_close(a);
  archive_write_free(a);
  return std::string(buf.data(), used);
}

// A fresh private folder under the system temp folder.
inline std::filesystem::path make_temp_dir(const std::string& tag) {
  std::string templ = (std::filesystem::temp_directory_path() / ("veluna-" + tag + "-XXXXXX")).string();
  return mkdtemp(templ.data());
}

// Signs `bytes` with the project's test key through the minisign tool and gives
// the Base64 of the signature file.
inline std::string minisign_sign_b64(const std::string& bytes, const std::string& trusted_comment,
                                     bool legacy = false) {
  const auto dir = make_temp_dir("sign");
  write_file(dir / "file", bytes);
  write_file(dir / "comment", trusted_comment);
  const std::string cmd = "minisign -S" + std::string(legacy ? " -l" : "") + " -s '" + (keys() / "test.key").string() +
                          "' -m '" + (dir / "file").string() + "' -x '" + (dir / "file.minisig").string() +
                          "' -t \"$(cat '" + (dir / "comment").string() + "')\" >/dev/null 2>&1";
  const int rc = std::system(cmd.c_str());
  std::string sig = rc == 0 ? read_file(dir / "file.minisig") : std::string();
  std::filesystem::remove_all(dir);
  return base64_encode(sig);
}

}  // namespace veluna::testing
