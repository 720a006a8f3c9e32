#include <gtest/gtest.h>

#include <regex>

#include "platform/os_error.h"
#include "test_support.h"
#include "updates/update_package.h"

namespace veluna {
namespace {

namespace fs = std::filesystem;
using namespace veluna::testing;

TEST(PackageKind, FromLeadingBytes) {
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
      EXPECT_EQ(k.error().text, "invalid updater binary format");
    }
  }
}

class PackageFiles : public ::testing::Test {
 protected:
  void SetUp() override { root_ = make_temp_dir("pkg"); }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(PackageFiles, UpdateFolderName) {
  auto a = create_update_folder(root_, "VELUNA", "0.4.2");
  auto b = create_update_folder(root_, "VELUNA", "0.4.2");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(std::regex_match(a->filename().string(), std::regex("VELUNA-0\\.4\\.2-updater-[A-Za-z0-9]{6}")));
  EXPECT_TRUE(fs::is_directory(*a));
}

TEST_F(PackageFiles, NewFileIsWrittenWholeAndNeverOverwritten) {
  ASSERT_TRUE(write_new_file(root_ / "VELUNA-0.4.2-installer.exe", "MZ body").ok());
  EXPECT_EQ(read_file(root_ / "VELUNA-0.4.2-installer.exe"), "MZ body");
  auto again = write_new_file(root_ / "VELUNA-0.4.2-installer.exe", "MZ other");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().text, os_error_text(EEXIST));
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
}

struct ZipCase {
  const char* name;
  std::vector<ZipEntry> entries;
  const char* error;         // prefix of the error, null when the archive is taken
  const char* installer;     // the file found, when taken
  std::optional<PackageKind> kind;
};

TEST_F(PackageFiles, ZipExtractionAndInstallerSearch) {
  const ZipCase cases[] = {
      {"nsis inside", {{"readme.txt", "r"}, {"VELUNA-setup.exe", "MZ"}}, nullptr, "VELUNA-setup.exe",
       PackageKind::Nsis},
      {"msi inside", {{"VELUNA.msi", "x"}}, nullptr, "VELUNA.msi", PackageKind::Msi},
      {"upper-case extension only", {{"setup.EXE", "MZ"}}, "binary for the current target not found in the archive",
       nullptr, std::nullopt},
      {"installer only in a subfolder", {{"sub/", "", ZipEntry::Dir}, {"sub/setup.exe", "MZ"}},
       "binary for the current target not found in the archive", nullptr, std::nullopt},
      {"zip-slip", {{"../evil.exe", "MZ"}}, "invalid Zip archive: entry `../evil.exe`", nullptr, std::nullopt},
      {"zip-slip inside", {{"a/../../evil.exe", "MZ"}}, "invalid Zip archive: entry", nullptr, std::nullopt},
      {"absolute", {{"/tmp/evil.exe", "MZ"}}, "invalid Zip archive: entry", nullptr, std::nullopt},
      {"drive", {{"C:/evil.exe", "MZ"}}, "invalid Zip archive: entry", nullptr, std::nullopt},
      {"backslash slip", {{"..\\evil.exe", "MZ"}}, "invalid Zip archive: entry", nullptr, std::nullopt},
      {"symlink", {{"setup.exe", "/bin/sh", ZipEntry::Symlink}}, "unsupported Zip archive: entry `setup.exe`",
       nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = root_ / c.name;
    fs::create_directory(folder);
    auto st = extract_zip(make_zip(c.entries), folder);
    Result<FoundInstaller> found = st.ok() ? find_installer_in(folder) : Result<FoundInstaller>(st.error());
    if (c.error) {
      ASSERT_FALSE(found.ok());
      EXPECT_EQ(found.error().text.rfind(c.error, 0), 0u) << found.error().text;
    } else {
      ASSERT_TRUE(found.ok()) << found.error().text;
      EXPECT_EQ(found->path, folder / c.installer);
      EXPECT_EQ(found->kind, *c.kind);
    }
    EXPECT_FALSE(fs::exists(root_ / "evil.exe"));
    EXPECT_FALSE(fs::exists("/tmp/evil.exe"));
  }
}

TEST_F(PackageFiles, ZipKeepsExecuteBitsAndCapsTheTotal) {
  ASSERT_TRUE(extract_zip(make_zip({{"setup.exe", "#!/bin/sh\n", ZipEntry::File, 04755}}), root_).ok());
  const auto perms = fs::status(root_ / "setup.exe").permissions();
  EXPECT_NE(perms & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(perms & fs::perms::set_uid, fs::perms::none);

  const fs::path big = root_ / "big";
  fs::create_directory(big);
  auto st = extract_zip(make_zip({{"a.bin", std::string(3000, 'a')}, {"b.bin", std::string(3000, 'b')}}), big, 5000);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text.rfind("unsupported Zip archive: ", 0), 0u) << st.error().text;

  auto damaged = extract_zip(std::string("PK\x03\x04garbage", 11), root_ / "x");
  ASSERT_FALSE(damaged.ok());
  EXPECT_EQ(damaged.error().text.rfind("invalid Zip archive: ", 0), 0u) << damaged.error().text;
}

}  // namespace
}  // namespace veluna
