/*
 * Tests the command answers for the download folder and for opening the last saved file, calling
 * them directly on a DownloadState. A recorder stands in for the settings writer and a lambda for
 * the opener. The state's folder and last_saved are locks whose guards can be poisoned, and the
 * tests poison them to show which answers still save, answer or reject. The RejectionOrder table
 * fixes the order of checks: a poisoned record, then nothing saved, then a name mismatch, then a
 * missing file.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "downloads/commands.h"
#include "unit/downloads/temp_dir.h"

namespace veluna {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::TempDir;
using testing::try_symlink;
using testing::u8path;
using testing::write_bytes;

// Collects each value passed to the save callback, where nullopt means delete. The callback
// captures this, so the recorder must outlive every use of fn().
struct SaveRecorder {
  std::vector<std::optional<fs::path>> calls;
  SaveFolderFn fn() {
    return [this](const std::optional<fs::path>& f) { calls.push_back(f); };
  }
};

TEST(DownloadFolderGet, AnswersTheFolderOrNull) {
  DownloadState state;
  EXPECT_EQ(answer_download_folder_get(state), json(nullptr));
  // value() on the guard exposes the stored optional folder, so assigning through it sets the
  // state directly.
  state.folder.lock().value() = fs::path("D:\\Save");
  EXPECT_EQ(answer_download_folder_get(state).dump(), R"("D:\\Save")");
  // A poisoned lock reads as no folder: get answers null instead of the stored path.
  state.folder.lock().poison();
  EXPECT_EQ(answer_download_folder_get(state), json(nullptr));
}

TEST(DownloadFolderPick, ChosenFolderIsKeptSavedAndAnswered) {
  DownloadState state;
  SaveRecorder save;
  EXPECT_EQ(answer_download_folder_pick(state, fs::path("D:\\Save"), save.fn()).dump(),
            R"("D:\\Save")");
  EXPECT_EQ(state.folder.lock().value(), fs::path("D:\\Save"));
  ASSERT_EQ(save.calls.size(), 1u);
  EXPECT_EQ(save.calls[0], fs::path("D:\\Save"));
  EXPECT_EQ(answer_download_folder_get(state).dump(), R"("D:\\Save")");
}

TEST(DownloadFolderPick, CancelChangesNothing) {
  DownloadState state;
  state.folder.lock().value() = fs::path("/earlier");
  SaveRecorder save;
  EXPECT_EQ(answer_download_folder_pick(state, std::nullopt, save.fn()), json(nullptr));
  EXPECT_EQ(state.folder.lock().value(), fs::path("/earlier"));
  EXPECT_TRUE(save.calls.empty());
}

// Even with the lock poisoned, the picked folder is answered and saved. Only the in-memory state
// stays empty.
TEST(DownloadFolderPick, PoisonedLockStillSavesAndAnswers) {
  DownloadState state;
  state.folder.lock().poison();
  SaveRecorder save;
  EXPECT_EQ(answer_download_folder_pick(state, fs::path("/new"), save.fn()), json("/new"));
  EXPECT_FALSE(state.folder.lock().value().has_value());
  ASSERT_EQ(save.calls.size(), 1u);
  EXPECT_EQ(save.calls[0], fs::path("/new"));
}

TEST(DownloadFolderClear, EmptiesAndDeletesEvenWhenPoisoned) {
  // Clear always saves nullopt. The in-memory folder is emptied only when the lock is unpoisoned,
  // which is why the check below compares has_value() with poisoned.
  for (const bool poisoned : {false, true}) {
    DownloadState state;
    {
      auto guard = state.folder.lock();
      guard.value() = fs::path("/old");
      if (poisoned) guard.poison();
    }
    SaveRecorder save;
    EXPECT_EQ(answer_download_folder_clear(state, save.fn()), json(nullptr));
    EXPECT_EQ(state.folder.lock().value().has_value(), poisoned);
    ASSERT_EQ(save.calls.size(), 1u);
    EXPECT_EQ(save.calls[0], std::nullopt);
    EXPECT_EQ(answer_download_folder_clear(state, save.fn()), json(nullptr));  // again: still null
  }
}

TEST(OpenDownloaded, RejectionOrder) {
  TempDir tmp;
  const fs::path saved = tmp.path() / "report.pdf";
  write_bytes(saved, "%PDF");
  struct Row {
    const char* what;
    bool poisoned;
    std::optional<fs::path> last_saved;
    std::string name;
    // An empty rejection marks the one row expected to open the file.
    std::string rejection;  // empty: answers null
  };
  const std::vector<Row> rows = {
      {"poisoned before anything else", true, std::nullopt, "x", "저장 기록을 읽지 못했습니다"},
      {"poisoned with a saved file", true, saved, "report.pdf", "저장 기록을 읽지 못했습니다"},
      {"nothing saved", false, std::nullopt, "report.pdf", "최근에 저장한 파일이 없습니다"},
      {"letter case counts", false, saved, "REPORT.PDF", "최근에 저장한 파일이 아닙니다"},
      {"white space counts", false, saved, "report.pdf ", "최근에 저장한 파일이 아닙니다"},
      {"empty name of an interrupted download", false, saved, "", "최근에 저장한 파일이 아닙니다"},
      {"a full path is no name", false, saved, saved.string(), "최근에 저장한 파일이 아닙니다"},
      {"name checked before the file", false, tmp.path() / "gone.pdf", "other.pdf",
       "최근에 저장한 파일이 아닙니다"},
      {"file gone", false, tmp.path() / "gone.pdf", "gone.pdf", "파일을 찾지 못했습니다"},
      {"opens", false, saved, "report.pdf", ""},
  };
  for (const Row& row : rows) {
    DownloadState state;
    {
      auto guard = state.last_saved.lock();
      guard.value() = row.last_saved;
      if (row.poisoned) guard.poison();
    }
    std::vector<std::string> opened;
    // The opener records its target. On success it must run exactly once, with the saved file's
    // full path; on any rejection it must not run.
    const auto result = answer_open_downloaded(state, row.name, [&](const std::string& target) {
      opened.push_back(target);
      return Status();
    });
    if (row.rejection.empty()) {
      ASSERT_TRUE(result.ok()) << row.what;
      EXPECT_EQ(*result, json(nullptr));
      EXPECT_EQ(opened, std::vector<std::string>{saved.string()});
    } else {
      ASSERT_FALSE(result.ok()) << row.what;
      EXPECT_EQ(result.error().text, row.rejection) << row.what;
      EXPECT_TRUE(opened.empty()) << row.what;
    }
  }
}

TEST(OpenDownloaded, OpenerErrorTextIsPassedOnUnchanged) {
  TempDir tmp;
  const fs::path saved = tmp.path() / u8path("보고서.pdf");
  write_bytes(saved, "x");
  DownloadState state;
  state.last_saved.lock().value() = saved;
  // A non-ASCII name is matched against the stored path's file name.
  const auto result = answer_open_downloaded(state, "보고서.pdf", [](const std::string&) {
    return Status(Error{"Operation not supported (os error 95)"});
  });
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text, "Operation not supported (os error 95)");
}

// The existence check follows links, so a link whose target is missing counts as a gone file. The
// test is skipped where links cannot be made.
TEST(OpenDownloaded, LinkToTheFileIsFollowed) {
  TempDir tmp;
  if (!try_symlink(tmp.path() / "missing", tmp.path() / "dangling.pdf"))
    GTEST_SKIP() << "no symbolic links on this system";
  DownloadState state;
  state.last_saved.lock().value() = tmp.path() / "dangling.pdf";
  const auto result =
      answer_open_downloaded(state, "dangling.pdf", [](const std::string&) { return Status(); });
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text, "파일을 찾지 못했습니다");
}

}  // namespace
}  // namespace veluna
