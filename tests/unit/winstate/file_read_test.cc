// The bounded read of settings files: regular files only, never waiting, never more
// than the cap.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_read.h"

namespace veluna {
namespace {

namespace fs = std::filesystem;

// Each test gets a folder named after the process id so that parallel test processes do not
// collide. The folder is wiped before and after each test, which also clears leftovers from an
// aborted run.
class FileRead : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("file-read-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path write(const std::string& name, const std::string& bytes) {
    // The ofstream temporary is destroyed at the end of this statement, so the file is flushed and
    // closed before the path is returned.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return dir_ / name;
  }
  fs::path dir_;
};

// Only regular files, reached directly or through a link, are read whole. The cap is inclusive:
// 65536 bytes pass and 65537 fail. A FIFO without a writer must fail rather than block, and
// /dev/zero and /dev/null fail as non-regular files.
TEST_F(FileRead, RegularFilesUpToTheCapOnly) {
  constexpr std::size_t kCap = 64 * 1024;
  const std::string at_cap(kCap, 'a');
  fs::create_directories(dir_ / "folder" / "inner");
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir_ / "zero");
  fs::create_symlink(write("target", "linked"), dir_ / "link-to-file");
  fs::create_symlink(dir_ / "folder", dir_ / "link-to-folder");
  fs::create_symlink(dir_ / "gone", dir_ / "broken-link");
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock_path = (dir_ / "socket").string();
  // Strict less-than leaves room for the terminating NUL that snprintf writes.
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock_path.c_str());
  // bind creates the socket file on disk, which the socket row reads below.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  struct Row {
    const char* what;
    fs::path path;
    std::optional<std::string> content;
  };
  const std::vector<Row> rows = {
      {"empty file", write("empty", ""), std::string()},
      {"small file with NUL bytes", write("small", std::string("a\0b", 3)), std::string("a\0b", 3)},
      {"exactly the cap", write("at-cap", at_cap), at_cap},
      {"one byte past the cap", write("past-cap", at_cap + "b"), std::nullopt},
      {"link to a file", dir_ / "link-to-file", std::string("linked")},
      {"missing", dir_ / "missing", std::nullopt},
      {"folder", dir_ / "folder", std::nullopt},
      {"link to a folder", dir_ / "link-to-folder", std::nullopt},
      {"broken link", dir_ / "broken-link", std::nullopt},
      {"FIFO without a writer", dir_ / "fifo", std::nullopt},
      {"link to /dev/zero", dir_ / "zero", std::nullopt},
      {"/dev/null", "/dev/null", std::nullopt},
      {"socket", dir_ / "socket", std::nullopt},
  };
  for (const Row& row : rows) {
    auto got = read_regular_file(row.path, kCap);
    if (row.content) {
      ASSERT_TRUE(got.ok()) << row.what << ": " << got.error().text;
      EXPECT_EQ(*got, *row.content) << row.what;
    } else {
      EXPECT_FALSE(got.ok()) << row.what;
    }
  }
  ::close(sock);
}

// 1 << 20 is 1048576 bytes; a file of exactly that size reads, and one byte more fails.
TEST_F(FileRead, SettingsCapIsOneMebibyte) {
  EXPECT_EQ(SETTINGS_FILE_MAX_BYTES, 1u << 20);
  EXPECT_TRUE(
      read_regular_file(write("mib", std::string(1u << 20, ' ')), SETTINGS_FILE_MAX_BYTES).ok());
  EXPECT_FALSE(
      read_regular_file(write("more", std::string((1u << 20) + 1, ' ')), SETTINGS_FILE_MAX_BYTES)
          .ok());
}

}  // namespace
}  // namespace veluna
