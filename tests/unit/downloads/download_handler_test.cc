#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "downloads/download_handler.h"
#include "platform/download_names.h"
#include "unit/downloads/temp_dir.h"

namespace veluna {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_bytes;

TEST(SafeDownloadFileName, NeverLeavesTheFolder) {
  struct Row {
    std::string proposed;
    std::string safe;
  };
  const std::vector<Row> rows = {
      {"report.pdf", "report.pdf"},
      {"보고서 (최종).pdf", "보고서 (최종).pdf"},
      {" spaced name .txt", " spaced name .txt"},
      {"../../etc/passwd", ".._.._etc_passwd"},
      {"/etc/passwd", "_etc_passwd"},
      {"..\\..\\evil.exe", ".._.._evil.exe"},
      {"sub/dir/file.txt", "sub_dir_file.txt"},
      {std::string("a\0b.txt", 7), "a_b.txt"},
      {"..", "download"},
      {".", "download"},
      {"", "download"},
  };
  TempDir tmp;
  for (const Row& row : rows) {
    const std::string safe = safe_download_file_name(row.proposed);
    EXPECT_EQ(safe, row.safe);
    const fs::path joined = tmp.path() / safe;
    EXPECT_EQ(joined.parent_path(), tmp.path()) << row.safe;
    EXPECT_EQ(joined.filename().string(), safe);
  }
}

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
      {"engine's numbering kept", fs::path("/save"), false, "/home/me/report (2).pdf", "/save/report (2).pdf"},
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

TEST(DownloadDestination, HostileServerNamesStayInTheChosenFolder) {
  DownloadState state;
  state.folder.lock().value() = fs::path("/save");
  for (const std::string hostile : {"../../.bashrc", "/etc/cron.d/x", "..", "a\\..\\..\\b"}) {
    const fs::path proposed = fs::path("/home/me") / safe_download_file_name(hostile);
    EXPECT_EQ(download_destination(state, proposed).parent_path(), fs::path("/save")) << hostile;
  }
}

TEST(ChooseFreeDownloadPath, KeepsEveryExistingFile) {
  TempDir tmp;
  for (const fs::path& folder : {tmp.path() / "chosen", tmp.path() / "default"}) {
    fs::create_directories(folder);
    EXPECT_EQ(choose_free_download_path(folder / "report.pdf"), folder / "report.pdf");
    write_bytes(folder / "report.pdf", "first");
    EXPECT_EQ(choose_free_download_path(folder / "report.pdf"), folder / "report (1).pdf");
    write_bytes(folder / "report (1).pdf", "second");
    EXPECT_EQ(choose_free_download_path(folder / "report.pdf"), folder / "report (2).pdf");
  }
  struct Row {
    fs::path taken;
    fs::path expected;
  };
  const std::vector<Row> rows = {
      {"/d/archive", "/d/archive (1)"},
      {"/d/archive.tar.gz", "/d/archive.tar (1).gz"},
      {"/d/.profile", "/d/.profile (1)"},
      {"/d/보고서.pdf", "/d/보고서 (1).pdf"},
  };
  for (const Row& row : rows) {
    const auto taken = [&](const fs::path& p) { return p == row.taken; };
    EXPECT_EQ(choose_free_download_path(row.taken, taken), row.expected);
  }
  EXPECT_EQ(choose_free_download_path("/d/x", [](const fs::path&) { return true; }), std::nullopt);
}

TEST(ChooseFreeDownloadPath, LinksAndFoldersCountAsTaken) {
  TempDir tmp;
  fs::create_symlink(tmp.path() / "nowhere", tmp.path() / "broken.pdf");
  fs::create_directories(tmp.path() / "dir.pdf");
  EXPECT_TRUE(download_path_taken(tmp.path() / "broken.pdf"));
  EXPECT_TRUE(download_path_taken(tmp.path() / "dir.pdf"));
  EXPECT_FALSE(download_path_taken(tmp.path() / "free.pdf"));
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
      {fs::path("/d/a\"b\\c.txt"), true, pre + R"({"dir":"/d","name":"a\"b\\c.txt","ok":true})" + post},
      {fs::path("/저장/보고서.pdf"), true, pre + R"({"dir":"/저장","name":"보고서.pdf","ok":true})" + post},
      {fs::path("/d/t\x01\tn\n.txt"), true, pre + R"({"dir":"/d","name":"t\u0001\tn\n.txt","ok":true})" + post},
      {fs::path("/d/bad\xFF.txt"), true, pre + "{\"dir\":\"/d\",\"name\":\"bad\xEF\xBF\xBD.txt\",\"ok\":true}" + post},
      {fs::path("report.pdf"), true, pre + R"({"dir":"","name":"report.pdf","ok":true})" + post},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(download_event_script(row.final_path, row.ok), row.script);
  }
  EXPECT_EQ(pre.size(), 59u);
}

TEST(FinishDownload, RemembersOnlySuccessfulDownloads) {
  DownloadState state;
  finish_download(state, fs::path("/d/first.pdf"), true);
  EXPECT_EQ(state.last_saved.lock().value(), fs::path("/d/first.pdf"));
  finish_download(state, std::nullopt, false);
  EXPECT_EQ(state.last_saved.lock().value(), fs::path("/d/first.pdf"));
  finish_download(state, fs::path("/d/second.pdf"), true);
  EXPECT_EQ(state.last_saved.lock().value(), fs::path("/d/second.pdf"));
}

TEST(FinishDownload, PoisonedLockStillAnnounces) {
  DownloadState state;
  state.last_saved.lock().poison();
  const std::string script = finish_download(state, fs::path("/d/r.pdf"), true);
  EXPECT_NE(script.find(R"("name":"r.pdf")"), std::string::npos);
  EXPECT_FALSE(state.last_saved.lock().value().has_value());
}

}  // namespace
}  // namespace veluna
