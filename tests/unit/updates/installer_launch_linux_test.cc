// Starting an installer on Linux: the file itself is run, each parameter one argument.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "platform/installer.h"
#include "test_support.h"

namespace veluna {
namespace {

namespace fs = std::filesystem;
using namespace veluna::testing;

class LinuxLaunch : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir("launch"); }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(LinuxLaunch, FailuresUseTheLaunchTexts) {
  // A path that does not exist fails with the system's own text for error 2, followed by "(os
  // error 2)".
  auto missing = launch_installer({dir_ / "none.exe", {}, ""});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text, "No such file or directory (os error 2)");

  // A file without the execute bit cannot be run directly, so the failure is reported with the
  // association text, not an OS error.
  write_file(dir_ / "VELUNA-0.4.2-installer.exe", "MZ not a Linux program");
  auto plain = launch_installer({dir_ / "VELUNA-0.4.2-installer.exe", {"/P"}, "/P"});
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error().text, "no application is associated with the installer");

  // With 0755 set, the content is still neither a script nor a program, and the failure gets the
  // same association text.
  write_file(dir_ / "odd.exe", "MZ\x90 still not a program");
  chmod((dir_ / "odd.exe").c_str(), 0755);
  auto odd = launch_installer({dir_ / "odd.exe", {}, ""});
  ASSERT_FALSE(odd.ok());
  EXPECT_EQ(odd.error().text, "no application is associated with the installer");
}

TEST_F(LinuxLaunch, StartsTheFileWithEachParameterAsOneArgument) {
  const fs::path out = dir_ / "args.txt";
  // The script writes each argument on its own line to a side file and renames it only when done,
  // so args.txt never appears half written.
  write_file(dir_ / "setup.exe", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                     out.string() + ".tmp\"\nmv \"" + out.string() + ".tmp\" \"" +
                                     out.string() + "\"\n");
  chmod((dir_ / "setup.exe").c_str(), 0755);
  // Only the argument list reaches the program; the "unused" parameter string is not passed, and
  // "a b" arrives as one argument despite its blank.
  ASSERT_TRUE(
      launch_installer({dir_ / "setup.exe", {"/P", "/UPDATE", "/R", "/ARGS", "a b"}, "unused"})
          .ok());
  // The launch returns without waiting for the program, so the test polls up to 200 times 50 ms,
  // about 10 s, for the output file.
  for (int i = 0; i < 200 && !fs::exists(out); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(read_file(out), "/P\n/UPDATE\n/R\n/ARGS\na b\n");
}

}  // namespace
}  // namespace veluna
