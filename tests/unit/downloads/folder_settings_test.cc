/*
 * Tests the settings file that remembers the chosen download folder. It covers where the file sits
 * in the configuration folder and how save writes it: bare UTF-8, a full replacement through a
 * temporary file, and deletion when there is no folder. It also covers how restore reads the file
 * back into DownloadState.folder. Restore accepts only a small regular file whose trimmed text is
 * valid UTF-8 naming an existing directory; anything else leaves folder empty and the file
 * untouched. Helpers from temp_dir.h make the files, links and invalid-unit paths in a per-test
 * temp dir.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "downloads/folder_settings.h"
#include "downloads/path_text.h"
#include "unit/downloads/temp_dir.h"

namespace veluna {
namespace {

namespace fs = std::filesystem;
using testing::invalid_unit_path;
using testing::read_bytes;
using testing::TempDir;
using testing::try_symlink;
using testing::u8path;
using testing::utf8_text;
using testing::write_bytes;

TEST(DownloadFolderFile, JoinsTheConfigurationFolder) {
  // With no configuration folder there is no settings path at all.
  EXPECT_EQ(download_folder_file_in(std::nullopt), std::nullopt);
  EXPECT_EQ(download_folder_file_in(fs::path("/cfg/com.harvane.wrel")),
            fs::path("/cfg/com.harvane.wrel/download-folder.txt"));
}

TEST(SaveDownloadFolder, WritesThePathAsBareUtf8) {
  struct Row {
    std::string folder_text;
    std::string bytes;
  };
  // Each expected byte string is the UTF-8 form of the folder text, with no newline or byte-order
  // mark added.
  std::vector<Row> rows = {
      {"D:\\Save", "D:\\Save"},
      {"D:\\자료", "\x44\x3A\x5C\xEC\x9E\x90\xEB\xA3\x8C"},
      {"/home/me/내려받기", "/home/me/\xEB\x82\xB4\xEB\xA0\xA4\xEB\xB0\x9B\xEA\xB8\xB0"},
  };
  for (const Row& row : rows) {
    TempDir tmp;
    const fs::path file = tmp.path() / "cfg" / "com.harvane.wrel" / "download-folder.txt";
    save_download_folder_to(file, path_from_text(row.folder_text));  // creates the missing folders
    EXPECT_EQ(read_bytes(file), row.bytes) << row.folder_text;
  }
  // The literal holds a single backslash, so the 7-byte file content carries no escaping.
  EXPECT_EQ(std::string("D:\\Save").size(), 7u);
}

TEST(SaveDownloadFolder, InvalidUnitsAreWrittenAsReplacementCharacter) {
  TempDir tmp;
  const fs::path file = tmp.path() / "download-folder.txt";
  // A unit that cannot be converted is written as the replacement character's three bytes.
  save_download_folder_to(file, invalid_unit_path("/a", "b"));
  EXPECT_EQ(read_bytes(file),
            "/a\xEF\xBF\xBD"
            "b");
}

TEST(SaveDownloadFolder, TruncatesAnOlderLongerContent) {
  TempDir tmp;
  const fs::path file = tmp.path() / "download-folder.txt";
  save_download_folder_to(file, fs::path("/a/much/longer/folder/name"));
  // The shorter second write must not leave the tail of the first.
  save_download_folder_to(file, fs::path("/b"));
  EXPECT_EQ(read_bytes(file), "/b");
}

TEST(SaveDownloadFolder, ReplacesAnExistingFileAndLeavesNoTemporaryFile) {
  TempDir tmp;
  const fs::path file = tmp.path() / "download-folder.txt";
  write_bytes(file, "/old/folder");
  save_download_folder_to(file, fs::path("/new"));
  EXPECT_EQ(read_bytes(file), "/new");
  std::vector<fs::path> entries;
  for (const auto& e : fs::directory_iterator(tmp.path())) entries.push_back(e.path());
  // Only the settings file remains afterward, so the temporary file used for the replacement is
  // gone.
  EXPECT_EQ(entries, std::vector<fs::path>{file});
}

// The longest name a file in `dir` may have.
long longest_file_name(const fs::path& dir) {
#ifdef _WIN32
  (void)dir;
  return 255;  // characters of one path component on every Windows file system
#else
  // pathconf can return -1, which the ASSERT_GT in the test below catches.
  return ::pathconf(dir.c_str(), _PC_NAME_MAX);
#endif
}

TEST(SaveDownloadFolder, AFailedWriteKeepsTheEarlierContent) {
  TempDir tmp;
  // A file name of the longest length allowed: the temporary file's longer name cannot
  // be created, even by root, so the write fails before the file is touched.
  const long name_max = longest_file_name(tmp.path());
  ASSERT_GT(name_max, 0);
  const fs::path file = tmp.path() / std::string(static_cast<std::size_t>(name_max), 'd');
  write_bytes(file, "/old/folder");
  ASSERT_EQ(read_bytes(file), "/old/folder");
  save_download_folder_to(file, fs::path("/new"));
  // The earlier content survives and no stray temporary file is left.
  EXPECT_EQ(read_bytes(file), "/old/folder");
  std::vector<fs::path> entries;
  for (const auto& e : fs::directory_iterator(tmp.path())) entries.push_back(e.path());
  EXPECT_EQ(entries, std::vector<fs::path>{file});
}

TEST(SaveDownloadFolder, WithoutAFolderDeletesTheFileAndToleratesItsAbsence) {
  TempDir tmp;
  const fs::path file = tmp.path() / "download-folder.txt";
  write_bytes(file, "/x");
  save_download_folder_to(file, std::nullopt);
  EXPECT_FALSE(fs::exists(file));
  save_download_folder_to(file, std::nullopt);  // nothing to delete: no effect, no report
  EXPECT_FALSE(fs::exists(file));
  // With no configuration folder, saving does nothing and reports nothing.
  save_download_folder_to(std::nullopt, fs::path("/x"));  // unknown configuration folder
}

TEST(RestoreDownloadFolder, Table) {
  TempDir tmp;
  const fs::path dir = tmp.path() / "Downloads";
  const fs::path korean = tmp.path() / u8path("자료");
  const fs::path gone = tmp.path() / "gone";
  const fs::path file = tmp.path() / "plain.txt";
  fs::create_directories(dir);
  fs::create_directories(korean);
  write_bytes(file, "x");
  // Rows with links are added only where all three links could be made.
  const bool links = try_symlink(dir, tmp.path() / "link-to-dir", true) &&
                     try_symlink(file, tmp.path() / "link-to-file") &&
                     try_symlink(gone, tmp.path() / "broken-link");

  // Trimming removes Unicode white space at both ends, but not the byte-order mark or the
  // zero-width space. The text must be one line with no NUL and strictly valid UTF-8: no
  // surrogates and no overlong forms. It must name an existing directory; a link to one is stored
  // as the link's own path.
  const std::string D = dir.string();
  const std::string all_white =
      "\x09\x0A\x0B\x0C\x0D\x20\xC2\x85\xC2\xA0\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x81\xE2\x80\x82"
      "\xE2\x80\x83\xE2\x80\x84\xE2\x80\x85\xE2\x80\x86\xE2\x80\x87\xE2\x80\x88\xE2\x80\x89"
      "\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80";
  struct Row {
    const char* what;
    std::string content;
    std::optional<fs::path> restored;
  };
  std::vector<Row> rows = {
      {"bare path", D, dir},
      {"CR LF", D + "\r\n", dir},
      {"LF", D + "\n", dir},
      {"tabs, spaces, no-break and ideographic spaces", "\t \xC2\xA0\xE3\x80\x80" + D + " \t", dir},
      {"every white-space character at both ends", all_white + D + all_white, dir},
      {"Korean folder", utf8_text(korean) + "\r\n", korean},
      {"byte-order mark", "\xEF\xBB\xBF" + D, std::nullopt},
      {"trailing byte-order mark", D + "\xEF\xBB\xBF", std::nullopt},
      {"zero-width space is no white space", "\xE2\x80\x8B" + D, std::nullopt},
      {"invalid UTF-8", D + "\xFF", std::nullopt},
      {"legacy code page", tmp.path().string() + "/\xC0\xDA\xB7\xE1", std::nullopt},
      {"surrogate encoded in UTF-8", D + "\xED\xA0\x80", std::nullopt},
      {"overlong encoding", D + "\xC0\xAF", std::nullopt},
      {"two lines", D + "\n" + D, std::nullopt},
      {"U+0000 after an existing folder", D + std::string(1, '\0') + "more", std::nullopt},
      {"U+0000 at the end", D + std::string(1, '\0'), std::nullopt},
      {"empty", "", std::nullopt},
      {"white space only", " \t\r\n\xE3\x80\x80", std::nullopt},
      {"a folder that is gone", gone.string(), std::nullopt},
      {"a file, not a folder", file.string(), std::nullopt},
  };
  if (links) {  // where the system can make them
    rows.push_back(
        {"link to a folder", (tmp.path() / "link-to-dir").string(), tmp.path() / "link-to-dir"});
    rows.push_back({"link to a file", (tmp.path() / "link-to-file").string(), std::nullopt});
    rows.push_back({"broken link", (tmp.path() / "broken-link").string(), std::nullopt});
  }
  const fs::path settings = tmp.path() / "download-folder.txt";
  for (const Row& row : rows) {
    // Every row rewrites the same file and uses a fresh state. The file must read back
    // byte-identical afterward.
    write_bytes(settings, row.content);
    DownloadState state;
    restore_download_folder_from(state, settings);
    EXPECT_EQ(state.folder.lock().value(), row.restored) << row.what;
    EXPECT_EQ(read_bytes(settings), row.content) << row.what << ": the file stays untouched";
  }
}

// Restore must refuse a directory, a FIFO, a link to an endless device and a file over 1 MiB
// without reading them to the end or removing them. Comparing symlink_status before and after
// shows each entry was left as it was.
TEST(RestoreDownloadFolder, AnythingButASmallRegularFileRestoresNothingAndStaysInPlace) {
  TempDir tmp;
  const fs::path dir = tmp.path() / "Downloads";
  fs::create_directories(dir);
  struct Row {
    const char* what;
    std::function<void(const fs::path&)> make;
  };
  const std::vector<Row> rows = {
      {"a folder", [](const fs::path& p) { fs::create_directories(p / "inside"); }},
#ifndef _WIN32  // special files of POSIX systems; the Windows reader has its own test
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
#endif
      // Valid text that names the folder once trimmed, but longer than any settings file.
      {"a file over 1 MiB",
       [&](const fs::path& p) { write_bytes(p, dir.string() + std::string(1u << 20, ' ')); }},
  };
  for (const Row& row : rows) {
    const fs::path settings = tmp.path() / "cfg" / "download-folder.txt";
    fs::remove_all(settings.parent_path());
    fs::create_directories(settings.parent_path());
    row.make(settings);
    const auto kind = fs::symlink_status(settings).type();
    DownloadState state;
    restore_download_folder_from(state, settings);
    EXPECT_FALSE(state.folder.lock().value().has_value()) << row.what;
    EXPECT_EQ(fs::symlink_status(settings).type(), kind) << row.what << ": left in place";
  }
}

TEST(RestoreDownloadFolder, NoFileOrNoConfigurationFolderLeavesFolderEmpty) {
  TempDir tmp;
  DownloadState state;
  restore_download_folder_from(state, tmp.path() / "download-folder.txt");
  // A missing file and an unknown configuration folder are both quiet no-ops.
  restore_download_folder_from(state, std::nullopt);
  EXPECT_FALSE(state.folder.lock().value().has_value());
}

TEST(RestoreDownloadFolder, RelativePathIsStoredAsWritten) {
  TempDir tmp;
  fs::create_directories(tmp.path() / "rel");
  const fs::path old_cwd = fs::current_path();
  // The directory check runs against the working directory, where rel exists, but the path is
  // stored as written, not resolved. The old working directory is restored before the check.
  fs::current_path(tmp.path());
  write_bytes("download-folder.txt", "rel\n");
  DownloadState state;
  restore_download_folder_from(state, fs::path("download-folder.txt"));
  fs::current_path(old_cwd);
  EXPECT_EQ(state.folder.lock().value(), fs::path("rel"));
}

TEST(RestoreDownloadFolder, PoisonedLockStoresNothing) {
  TempDir tmp;
  const fs::path settings = tmp.path() / "download-folder.txt";
  write_bytes(settings, tmp.path().string());
  DownloadState state;
  state.folder.lock().poison();
  // With the lock poisoned, a valid file still restores nothing.
  restore_download_folder_from(state, settings);
  EXPECT_FALSE(state.folder.lock().value().has_value());
}

TEST(SettingsFile, SaveThenRestoreRoundTripsAKoreanFolder) {
  TempDir tmp;
  const fs::path folder = tmp.path() / u8path("저장 폴더");
  fs::create_directories(folder);
  const fs::path settings = tmp.path() / "cfg" / "download-folder.txt";
  // Save creates the missing cfg folder, and restore reads back the same Korean path.
  save_download_folder_to(settings, folder);
  DownloadState state;
  restore_download_folder_from(state, settings);
  EXPECT_EQ(state.folder.lock().value(), folder);
}

}  // namespace
}  // namespace veluna
