/*
 * Tests StagedFile, a file whose bytes are written and read back before it has any name in its
 * folder. Bytes go in through create and write. read_path reads them back, and publish gives them
 * a final name, after which write fails. If the object is dropped without a successful publish,
 * the folder is left as it was. The fixture gives each test a fresh temporary folder and removes
 * it afterwards.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/os_error.h"
#include "platform/staged_file.h"
#include "test_support.h"

namespace veluna {
namespace {

namespace fs = std::filesystem;
using namespace veluna::testing;

class Staged : public ::testing::Test {
 protected:
  // Each test gets its own new folder, so the emptiness checks see only that test's files.
  void SetUp() override { dir_ = make_temp_dir("staged"); }
  void TearDown() override { fs::remove_all(dir_); }
  bool dir_empty() const { return fs::is_empty(dir_); }
  fs::path dir_;
};

TEST_F(Staged, NoNameUntilPublished) {
  {
    auto f = StagedFile::create(dir_);
    ASSERT_TRUE(f.ok()) << f.error().text;
    ASSERT_TRUE(f->write("MZ first ").ok());
    ASSERT_TRUE(f->write("second").ok());
    // The folder is still empty while the bytes exist, so the staged content has no directory
    // entry yet.
    EXPECT_TRUE(dir_empty()) << "nobody can open or run it by name";
    auto p = f->read_path();
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(read_file(*p), "MZ first second");
    ASSERT_TRUE(f->publish(dir_ / "VELUNA-0.4.2-installer.exe").ok());
    EXPECT_FALSE(f->write("more").ok());
  }
  // The published file outlives the StagedFile object leaving scope.
  EXPECT_EQ(read_file(dir_ / "VELUNA-0.4.2-installer.exe"), "MZ first second");
  const auto perms = fs::status(dir_ / "VELUNA-0.4.2-installer.exe").permissions();
  // Group and others get no permission bits on the published file; only the owner's bits may be
  // set.
  EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
}

TEST_F(Staged, DiscardedOrRefusedLeavesNothing) {
  {
    auto f = StagedFile::create(dir_);
    ASSERT_TRUE(f.ok());
    ASSERT_TRUE(f->write("unverified").ok());
  }
  // Leaving scope without publish removes the staged bytes entirely.
  EXPECT_TRUE(dir_empty());

  write_file(dir_ / "taken.exe", "old");
  {
    auto f = StagedFile::create(dir_);
    ASSERT_TRUE(f.ok());
    ASSERT_TRUE(f->write("new").ok());
    // publish refuses an existing name with EEXIST and does not replace the file.
    auto st = f->publish(dir_ / "taken.exe");
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().text, os_error_text(EEXIST));
  }
  EXPECT_EQ(read_file(dir_ / "taken.exe"), "old");
  // Exactly one entry remains: the old file, with no staged leftover beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);

  auto missing = StagedFile::create(dir_ / "no-such-folder");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text, os_error_text(ENOENT));
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace veluna
