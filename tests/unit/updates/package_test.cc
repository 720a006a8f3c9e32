/*
 * Tests the handling of downloaded update packages. It covers telling the package kind from its
 * first bytes, naming a fresh update folder, and unpacking a ZIP and finding the installer in it.
 * It also covers keeping execute bits and refusing archives whose declared size exceeds a cap.
 * Archives come from make_zip, or from zip_declaring, which writes raw headers whose declared
 * sizes differ from the data. Each extraction writes its archive to its own file under a per-test
 * temporary root and unpacks into a folder there.
 */
#include <gtest/gtest.h>

#include <regex>

#include "platform/os_error.h"
#include "test_support.h"
#include "updates/update_package.h"
#include "updates/zip_extract.h"

namespace veluna {
namespace {

namespace fs = std::filesystem;
using namespace veluna::testing;

TEST(PackageKind, FromLeadingBytes) {
  // Bytes shorter than a full signature fail. A PK signature after other bytes still counts as
  // Zip, while PK with other following bytes alone does not, and a script header is rejected.
  struct Case {
    std::string bytes;
    std::optional<PackageKind> kind;
  } cases[] = {
      {"", std::nullopt},
      {"M", std::nullopt},
      {"MZ", PackageKind::Nsis},
      {"MZ\x90\x00rest", PackageKind::Nsis},
      {std::string("PK\x03\x04", 4), PackageKind::Zip},
      {std::string("PK\x05\x06", 4), PackageKind::Zip},
      {std::string("PK\x07\x08", 4), PackageKind::Zip},
      {std::string("PK00PK\x03\x04", 8), PackageKind::Zip},
      {std::string("PK\x03", 3), std::nullopt},
      {std::string("PK\x01\x02", 4), std::nullopt},
      {std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8), PackageKind::Msi},
      {std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A", 7), std::nullopt},
      {"#!/bin/sh\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    auto k = detect_package_kind(c.bytes);
    if (c.kind) {
      ASSERT_TRUE(k.ok());
      EXPECT_EQ(*k, *c.kind);
    } else {
      ASSERT_FALSE(k.ok());
      // Every unrecognised start gives the same text, whatever its length.
      EXPECT_EQ(k.error().text, "invalid updater binary format");
    }
  }
}

class PackageFiles : public ::testing::Test {
 protected:
  void SetUp() override { root_ = make_temp_dir("pkg"); }
  void TearDown() override { fs::remove_all(root_); }

  // The archive as a file of its own beside the folders, as the updater has it.
  Status extract(const std::string& zip, const fs::path& folder,
                 std::uint64_t max_total = kMaxExtractedBytes) {
    // A counter gives each call a new archive name, so earlier archives are not overwritten.
    const fs::path archive = root_ / ("archive-" + std::to_string(++archives_) + ".zip");
    write_file(archive, zip);
    return extract_zip_file(archive, folder, max_total);
  }

  fs::path root_;
  int archives_ = 0;
};

TEST_F(PackageFiles, UpdateFolderName) {
  auto a = create_update_folder(root_, "VELUNA", "0.4.2");
  auto b = create_update_folder(root_, "VELUNA", "0.4.2");
  ASSERT_TRUE(a.ok() && b.ok());
  // The same name and version twice still give two folders, told apart by a random six-character
  // suffix, and both are created.
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(std::regex_match(a->filename().string(),
                               std::regex("VELUNA-0\\.4\\.2-updater-[A-Za-z0-9]{6}")));
  EXPECT_TRUE(fs::is_directory(*a));
}

struct ZipCase {
  const char* name;
  // Entry name and content, optionally followed by its kind and mode.
  std::vector<ZipEntry> entries;
  const char* error;      // prefix of the error, null when the archive is taken
  const char* installer;  // the file found, when taken
  std::optional<PackageKind> kind;
};

TEST_F(PackageFiles, ZipExtractionAndInstallerSearch) {
  // Only a top-level entry with a lowercase .exe or .msi extension is found. Names that climb out
  // with .. or backslashes, start at the root, or name a drive are refused, and symlink entries
  // are unsupported. The .msi entry holds just x, so its kind does not come from leading bytes.
  const ZipCase cases[] = {
      {"nsis inside",
       {{"readme.txt", "r"}, {"VELUNA-setup.exe", "MZ"}},
       nullptr,
       "VELUNA-setup.exe",
       PackageKind::Nsis},
      {"msi inside", {{"VELUNA.msi", "x"}}, nullptr, "VELUNA.msi", PackageKind::Msi},
      {"upper-case extension only",
       {{"setup.EXE", "MZ"}},
       "binary for the current target not found in the archive",
       nullptr,
       std::nullopt},
      {"installer only in a subfolder",
       {{"sub/", "", ZipEntry::Dir}, {"sub/setup.exe", "MZ"}},
       "binary for the current target not found in the archive",
       nullptr,
       std::nullopt},
      {"zip-slip",
       {{"../evil.exe", "MZ"}},
       "invalid Zip archive: entry `../evil.exe`",
       nullptr,
       std::nullopt},
      {"zip-slip inside",
       {{"a/../../evil.exe", "MZ"}},
       "invalid Zip archive: entry",
       nullptr,
       std::nullopt},
      {"absolute", {{"/tmp/evil.exe", "MZ"}}, "invalid Zip archive: entry", nullptr, std::nullopt},
      {"drive", {{"C:/evil.exe", "MZ"}}, "invalid Zip archive: entry", nullptr, std::nullopt},
      {"backslash slip",
       {{"..\\evil.exe", "MZ"}},
       "invalid Zip archive: entry",
       nullptr,
       std::nullopt},
      {"symlink",
       {{"setup.exe", "/bin/sh", ZipEntry::Symlink}},
       "unsupported Zip archive: entry `setup.exe`",
       nullptr,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = root_ / c.name;
    fs::create_directory(folder);
    auto st = extract(make_zip(c.entries), folder);
    // An extraction error is carried into the same Result, so one prefix check covers both stages.
    Result<FoundInstaller> found =
        st.ok() ? find_installer_in(folder) : Result<FoundInstaller>(st.error());
    if (c.error) {
      ASSERT_FALSE(found.ok());
      EXPECT_EQ(found.error().text.rfind(c.error, 0), 0u) << found.error().text;
    } else {
      ASSERT_TRUE(found.ok()) << found.error().text;
      EXPECT_EQ(found->path, folder / c.installer);
      EXPECT_EQ(found->kind, *c.kind);
    }
    // No case may leave a file outside its folder, whether next to it or under /tmp.
    EXPECT_FALSE(fs::exists(root_ / "evil.exe"));
    EXPECT_FALSE(fs::exists("/tmp/evil.exe"));
  }
}

// Little-endian fields of a ZIP header.
void put16(std::string& s, unsigned v) {
  // Low byte first; only the low 16 bits of v are written.
  s += static_cast<char>(v & 0xff);
  s += static_cast<char>((v >> 8) & 0xff);
}
void put32(std::string& s, std::uint32_t v) {
  put16(s, v & 0xffff);
  put16(s, v >> 16);
}

// A one-entry archive of a few bytes whose directory declares that the entry unpacks
// to `declared` bytes. With `in_descriptor` the local header leaves the sizes to a
// descriptor after the data, as streaming ZIP writers do, so only the directory has
// them before the data.
std::string zip_declaring(const std::string& name, std::uint32_t declared,
                          bool in_descriptor = false) {
  // Seven bytes of compressed data, far smaller than any size declared here.
  const std::string data(
      "\x01\x02\x00\xfd\xff"
      "MZ",
      7);  // one stored deflate block
  std::string local, central, end;
  // Flag 8 marks that the sizes follow the data in a descriptor; the same flags go into the
  // directory entry.
  const unsigned flags = in_descriptor ? 8 : 0;
  put32(local, 0x04034b50);
  put16(local, 20);
  put16(local, flags);
  put16(local, 8);  // deflate
  put32(local, 0);  // time, date
  put32(local, 0);  // crc
  // With a descriptor, the local header carries zero sizes, so only the directory gives the
  // declared size before the data.
  put32(local, in_descriptor ? 0 : static_cast<std::uint32_t>(data.size()));
  put32(local, in_descriptor ? 0 : declared);
  put16(local, static_cast<unsigned>(name.size()));
  put16(local, 0);
  local += name + data;
  // Descriptor: signature, CRC, compressed size, then the declared unpacked size.
  if (in_descriptor) {
    put32(local, 0x08074b50);
    put32(local, 0);
    put32(local, static_cast<std::uint32_t>(data.size()));
    put32(local, declared);
  }
  put32(central, 0x02014b50);
  put16(central, 20);
  put16(central, 20);
  put16(central, flags);
  put16(central, 8);
  put32(central, 0);
  put32(central, 0);
  put32(central, static_cast<std::uint32_t>(data.size()));
  put32(central, declared);
  put16(central, static_cast<unsigned>(name.size()));
  put16(central, 0);
  put16(central, 0);
  put16(central, 0);
  put16(central, 0);
  put32(central, 0);
  put32(central, 0);  // local header at 0
  central += name;
  // End record: one entry on this disk and in total, then the directory's size and offset. The
  // offset equals the local part's length because the directory follows it directly.
  put32(end, 0x06054b50);
  put32(end, 0);
  put16(end, 1);
  put16(end, 1);
  put32(end, static_cast<std::uint32_t>(central.size()));
  put32(end, static_cast<std::uint32_t>(local.size()));
  put16(end, 0);
  return local + central + end;
}

TEST_F(PackageFiles, ZipKeepsExecuteBits) {
  // Mode 04755 asks for set-user-ID plus rwxr-xr-x; the owner execute bit must survive and
  // set-user-ID must be dropped.
  ASSERT_TRUE(extract(make_zip({{"setup.exe", "#!/bin/sh\n", ZipEntry::File, 04755}}), root_).ok());
  const auto perms = fs::status(root_ / "setup.exe").permissions();
  EXPECT_NE(perms & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(perms & fs::perms::set_uid, fs::perms::none);

  // A local-header signature followed by garbage must fail with the invalid-archive prefix.
  auto damaged = extract(std::string("PK\x03\x04garbage", 11), root_ / "x");
  ASSERT_FALSE(damaged.ok());
  EXPECT_EQ(damaged.error().text.rfind("invalid Zip archive: ", 0), 0u) << damaged.error().text;
}

// What the archive declares is measured before the first byte is written.
TEST_F(PackageFiles, ZipOverTheCapWritesNothing) {
  // 3000 + 3000 = 6000 and a single 6000-byte entry both exceed 5000; 0xC0000000 is 3 GiB,
  // declared by seven bytes of data and above kMaxExtractedBytes.
  struct Case {
    const char* name;
    std::string zip;
    std::uint64_t max_total;
  } cases[] = {
      {"declared total over the cap",
       make_zip({{"a.bin", std::string(3000, 'a')}, {"b.bin", std::string(3000, 'b')}}), 5000},
      {"one entry over the cap", make_zip({{"setup.exe", std::string(6000, 'x')}}), 5000},
      {"3 GiB declared in a tiny archive", zip_declaring("setup.exe", 0xC0000000u),
       kMaxExtractedBytes},
      {"3 GiB declared in the directory only", zip_declaring("setup.exe", 0xC0000000u, true),
       kMaxExtractedBytes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = root_ / c.name;
    fs::create_directory(folder);
    auto st = extract(c.zip, folder, c.max_total);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().text, "unsupported Zip archive: the archive unpacks to more than " +
                                   std::to_string(c.max_total) + " bytes");
    // The folder stays empty, so the limit is applied before any entry is written.
    EXPECT_TRUE(fs::is_empty(folder)) << "nothing written";
  }
  // Within the cap the same archive unpacks.
  ASSERT_TRUE(extract(cases[0].zip, root_ / cases[0].name, 6000).ok());
  EXPECT_EQ(fs::file_size(root_ / cases[0].name / "b.bin"), 3000u);
}

}  // namespace
}  // namespace veluna
