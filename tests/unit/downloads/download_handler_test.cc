/*
 * Tests the download hooks. download_destination moves the engine's proposed path into the chosen
 * folder. download_event_script builds the script announcing a finished download. finish_download
 * records the last successful path and returns that script. Table rows pair each input with its
 * exact expected output.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "downloads/download_handler.h"
#include "unit/downloads/temp_dir.h"

namespace veluna {
namespace {

namespace fs = std::filesystem;
using testing::invalid_unit_path;
using testing::u8path;

// Only the last component of the proposal is joined to the folder. The proposal comes back
// unchanged when no folder is set, when the lock is poisoned, or when the proposal has no file
// name: empty, a bare root, or ending in "..".
TEST(DownloadDestination, JoinsTheChosenFolderWithTheProposedName) {
  struct Row {
    const char* what;
    std::optional<fs::path> folder;
    bool poisoned;
    fs::path proposed;
    fs::path expected;
  };
  const std::vector<Row> rows = {
      {"folder", fs::path("/save"), false, "/home/me/Downloads/report.pdf", "/save/report.pdf"},
      {"folder ending in separator", fs::path("/save/"), false, "/home/me/Downloads/report.pdf",
       "/save/report.pdf"},
      {"engine's numbering kept", fs::path("/save"), false, "/home/me/report (2).pdf",
       "/save/report (2).pdf"},
      {"Korean name", fs::path("/저장"), false, "/home/me/보고서.pdf", "/저장/보고서.pdf"},
      {"no folder", std::nullopt, false, "/home/me/report.pdf", "/home/me/report.pdf"},
      {"poisoned lock counts as empty", fs::path("/save"), true, "/home/me/report.pdf",
       "/home/me/report.pdf"},
      {"empty proposal", fs::path("/save"), false, "", ""},
      {"bare root", fs::path("/save"), false, "/", "/"},
      {"ends in ..", fs::path("/save"), false, "/home/me/..", "/home/me/.."},
  };
  for (const Row& row : rows) {
    DownloadState state;
    {
      auto guard = state.folder.lock();
      guard.value() = row.folder;
      if (row.poisoned) guard.poison();
    }
    EXPECT_EQ(download_destination(state, row.proposed), row.expected) << row.what;
  }
}

// Parent steps and "." components never move the file out of the folder. A trailing separator, as
// in "/home/me/x/", still yields x.
TEST(DownloadDestination, OnlyTheProposedFileNameReachesTheChosenFolder) {
  DownloadState state;
  state.folder.lock().value() = fs::path("/save");
  for (const fs::path proposed :
       {"/home/me/../../etc/cron.d/x", "../../x", "/home/me/./x", "x", "/home/me/x/"}) {
    EXPECT_EQ(download_destination(state, proposed), fs::path("/save/x")) << proposed;
  }
}

TEST(DownloadEventScript, ExactScripts) {
  struct Row {
    std::optional<fs::path> final_path;
    bool ok;
    std::string script;
  };
  const std::string pre = "window.dispatchEvent(new CustomEvent('qx-download',{detail:";
  const std::string post = "}))";
  const std::vector<Row> rows = {
      {fs::path("/home/me/Downloads/report.pdf"), true,
       pre + R"({"dir":"/home/me/Downloads","name":"report.pdf","ok":true})" + post},
      {std::nullopt, false, pre + R"({"dir":"","name":"","ok":false})" + post},
#ifndef _WIN32  // a backslash separates folders on Windows
      {fs::path("/d/a\"b\\c.txt"), true,
       pre + R"({"dir":"/d","name":"a\"b\\c.txt","ok":true})" + post},
#endif
      {u8path("/저장/보고서.pdf"), true,
       pre + R"({"dir":"/저장","name":"보고서.pdf","ok":true})" + post},
      {fs::path("/d/t\x01\tn\n.txt"), true,
       pre + R"({"dir":"/d","name":"t\u0001\tn\n.txt","ok":true})" + post},
      {invalid_unit_path("/d/bad", ".txt"), true,
       pre + "{\"dir\":\"/d\",\"name\":\"bad\xEF\xBF\xBD.txt\",\"ok\":true}" + post},
      {fs::path("report.pdf"), true, pre + R"({"dir":"","name":"report.pdf","ok":true})" + post},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(download_event_script(row.final_path, row.ok), row.script);
  }
  // Pins the length of the fixed prefix at 59 bytes.
  EXPECT_EQ(pre.size(), 59u);
}

TEST(FinishDownload, RemembersOnlySuccessfulDownloads) {
  DownloadState state;
  finish_download(state, fs::path("/d/first.pdf"), true);
  EXPECT_EQ(state.last_saved.lock().value(), fs::path("/d/first.pdf"));
  // A failed end leaves the earlier successful path in place.
  finish_download(state, std::nullopt, false);
  EXPECT_EQ(state.last_saved.lock().value(), fs::path("/d/first.pdf"));
  finish_download(state, fs::path("/d/second.pdf"), true);
  EXPECT_EQ(state.last_saved.lock().value(), fs::path("/d/second.pdf"));
}

// Even with the lock poisoned, the script is still built and returned. Only the recording is
// skipped.
TEST(FinishDownload, PoisonedLockStillAnnounces) {
  DownloadState state;
  state.last_saved.lock().poison();
  const std::string script = finish_download(state, fs::path("/d/r.pdf"), true);
  EXPECT_NE(script.find(R"("name":"r.pdf")"), std::string::npos);
  EXPECT_FALSE(state.last_saved.lock().value().has_value());
}

}  // namespace
}  // namespace veluna
