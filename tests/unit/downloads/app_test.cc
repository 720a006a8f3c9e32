// The download feature through the shell's interfaces, on the in-memory fakes.
#include <gtest/gtest.h>

#include <memory>

#include "config/context.h"
#include "downloads/downloads.h"
#include "fakes/fake_shell.h"
#include "unit/downloads/temp_dir.h"

namespace veluna {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

// Builds the app the way the shell does: one DownloadState, the page-command handler, and fake
// dialog and opener plugins. The raw pointers to the plugins are kept so tests can answer dialogs
// and check what was opened.
class DownloadsApp : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resetting first keeps fake state from an earlier test out of this one. The folder root is
    // the temp dir, so the settings file that a pick writes lands at the path settings_file()
    // builds.
    fake::reset();
    fake::set_folder_root(tmp_.path());
    AppBuilder builder = shell_new_app();
    shell_register_state(builder, std::make_unique<DownloadState>());
    shell_set_command_handler(builder, handle_page_command);
    auto dialogs = std::make_unique<fake::FakeDialogs>();
    auto opener = std::make_unique<fake::FakeOpener>();
    // Both pointers are taken before std::move hands the plugins to the builder. After the move
    // the unique_ptrs are empty, but the objects live on inside the app.
    dialogs_ = dialogs.get();
    opener_ = opener.get();
    shell_add_plugin(builder, std::move(dialogs));
    shell_add_plugin(builder, std::move(opener));
    auto context = std::make_shared<AppContext>();
    // The identifier becomes the configuration subfolder, matching the middle of settings_file().
    context->config.identifier = "com.harvane.wrel";
    app_ = fake::FakeApp::create(std::move(builder), context);
    WindowOptions options;
    options.label = "main";
    window_ = std::make_unique<fake::FakeWindow>(std::move(options));
  }

  fs::path settings_file() const {
    return tmp_.path() / ".config/com.harvane.wrel/download-folder.txt";
  }

  // Expects the command to answer at once. If it is still pending, the check fails with the
  // command's name and the fallback {false, "no answer"} is returned, so the test carries on
  // without dereferencing an empty answer.
  fake::FakeApp::Answer call(const std::string& name, json args = json::object()) {
    auto answer = app_->call(name, std::move(args));
    EXPECT_TRUE(answer->has_value()) << name;
    return answer->value_or(fake::FakeApp::Answer{false, "no answer"});
  }

  // The handler rewrites the event's destination in place, and that rewritten path is returned.
  // With no folder chosen it equals the proposed path.
  fs::path start(const fs::path& proposed) {
    DownloadEvent event = DownloadStart{*parse_url("https://app.invalid/f"), proposed};
    EXPECT_TRUE(handle_download_event(*app_, *window_, event));
    return std::get<DownloadStart>(event).destination;
  }
  void end(std::optional<fs::path> final_path, bool ok) {
    DownloadEvent event =
        DownloadEnd{*parse_url("https://app.invalid/f"), std::move(final_path), ok};
    EXPECT_TRUE(handle_download_event(*app_, *window_, event));
  }

  TempDir tmp_;
  std::shared_ptr<fake::FakeApp> app_;
  std::unique_ptr<fake::FakeWindow> window_;
  fake::FakeDialogs* dialogs_ = nullptr;
  fake::FakeOpener* opener_ = nullptr;
};

// download_folder_pick returns a pending reply that only gets a value once the fake dialog
// answers. The answered folder is then stored, written to the settings file and used for later
// downloads.
TEST_F(DownloadsApp, PickKeepsTheReplyUntilTheDialogAnswers) {
  EXPECT_EQ(call("download_folder_get").value, json(nullptr));
  auto pending = app_->call("download_folder_pick", json::object());
  EXPECT_FALSE(pending->has_value());
  ASSERT_EQ(dialogs_->folder_requests.size(), 1u);
  EXPECT_EQ(dialogs_->folder_requests.front().first, "내려받기 저장 폴더");
  dialogs_->answer_folder(fs::path("D:\\Save"));
  ASSERT_TRUE(pending->has_value());
  EXPECT_TRUE((*pending)->ok);
  EXPECT_EQ((*pending)->value.dump(), R"("D:\\Save")");
  EXPECT_EQ(read_bytes(settings_file()), "D:\\Save");
  // An extra argument the command does not take is ignored.
  EXPECT_EQ(call("download_folder_get", {{"state", "ignored"}}).value.dump(), R"("D:\\Save")");
  // Only the proposed file name, report.pdf, is joined to the chosen folder. The proposed folders
  // are dropped.
  EXPECT_EQ(start("/home/me/Downloads/report.pdf"), fs::path("D:\\Save") / "report.pdf");
}

TEST_F(DownloadsApp, CancelledPickChangesNothing) {
  auto first = app_->call("download_folder_pick", json::object());
  dialogs_->answer_folder(tmp_.path());
  auto second = app_->call("download_folder_pick", json::object());
  // The second pick is cancelled with nullopt. It answers null, and the folder from the first pick
  // stays both in memory and in the file.
  dialogs_->answer_folder(std::nullopt);
  ASSERT_TRUE(second->has_value());
  EXPECT_EQ((*second)->value, json(nullptr));
  EXPECT_EQ(call("download_folder_get").value, json(tmp_.path().string()));
  EXPECT_EQ(read_bytes(settings_file()), tmp_.path().string());
}

TEST_F(DownloadsApp, ClearForgetsTheFolderAndDeletesTheFile) {
  auto pick = app_->call("download_folder_pick", json::object());
  dialogs_->answer_folder(tmp_.path());
  ASSERT_TRUE(fs::exists(settings_file()));
  EXPECT_EQ(call("download_folder_clear").value, json(nullptr));
  EXPECT_FALSE(fs::exists(settings_file()));
  EXPECT_EQ(call("download_folder_get").value, json(nullptr));
  // A second clear with nothing left to delete still answers null.
  EXPECT_EQ(call("download_folder_clear").value, json(nullptr));
  EXPECT_EQ(start("/home/me/Downloads/report.pdf"), fs::path("/home/me/Downloads/report.pdf"));
}

TEST_F(DownloadsApp, RestoreReadsTheSettingsFileOfTheConfigurationFolder) {
  fs::create_directories(settings_file().parent_path());
  // The trailing CR LF is trimmed on restore, so the stored folder equals the bare path.
  write_bytes(settings_file(), tmp_.path().string() + "\r\n");
  restore_download_folder(*app_);
  EXPECT_EQ(call("download_folder_get").value, json(tmp_.path().string()));
}

TEST_F(DownloadsApp, DownloadEndAnnouncesAndOpenDownloadedOpensOnlyTheLastFile) {
  // Before any download ends, the rejection is the one for nothing saved yet.
  EXPECT_EQ(call("open_downloaded", {{"name", "report.pdf"}}).value,
            json("최근에 저장한 파일이 없습니다"));
  const fs::path saved = tmp_.path() / "report.pdf";
  write_bytes(saved, "%PDF");
  end(saved, true);
  ASSERT_EQ(window_->scripts.size(), 1u);
  EXPECT_EQ(window_->scripts[0],
            "window.dispatchEvent(new CustomEvent('qx-download',{detail:{\"dir\":" +
                json(tmp_.path().string()).dump() + ",\"name\":\"report.pdf\",\"ok\":true}}))");
  // A failed end still announces itself with an empty dir and name. It does not replace the
  // remembered file, so report.pdf still opens below.
  end(std::nullopt, false);
  ASSERT_EQ(window_->scripts.size(), 2u);
  EXPECT_EQ(
      window_->scripts[1],
      R"(window.dispatchEvent(new CustomEvent('qx-download',{detail:{"dir":"","name":"","ok":false}})))");

  // The name must match exactly: letter case and an empty name are both rejected before the opener
  // is called.
  auto rejected = call("open_downloaded", {{"name", "REPORT.PDF"}});
  EXPECT_FALSE(rejected.ok);
  EXPECT_EQ(rejected.value, json("최근에 저장한 파일이 아닙니다"));
  EXPECT_EQ(call("open_downloaded", {{"name", ""}}).value, json("최근에 저장한 파일이 아닙니다"));
  auto opened = call("open_downloaded", {{"name", "report.pdf"}});
  EXPECT_TRUE(opened.ok);
  EXPECT_EQ(opened.value, json(nullptr));
  EXPECT_EQ(opener_->opened, std::vector<std::string>{saved.string()});

  // The opener's error text is handed back unchanged as the answer.
  opener_->fail = "No application is registered (os error 2)";
  EXPECT_EQ(call("open_downloaded", {{"name", "report.pdf"}}).value,
            json("No application is registered (os error 2)"));
  // Once the remembered file is gone, the answer is the file-not-found text rather than an opener
  // call.
  fs::remove(saved);
  EXPECT_EQ(call("open_downloaded", {{"name", "report.pdf"}}).value,
            json("파일을 찾지 못했습니다"));
}

TEST_F(DownloadsApp, ArgumentTextsOfTheShell) {
  auto empty = call("open_downloaded");
  EXPECT_FALSE(empty.ok);
  EXPECT_EQ(empty.value, json("invalid args `name` for command `open_downloaded`: "
                              "command open_downloaded missing required key name"));
  EXPECT_EQ(call("open_downloaded", {{"name", 5}}).value,
            json("invalid args `name` for command `open_downloaded`: invalid type: integer `5`, "
                 "expected a string"));
  // call() always sends a JSON object, so a bytes-payload command is built by hand. Its reply is
  // captured through the callback.
  PageCommand bytes;
  bytes.name = "open_downloaded";
  bytes.bytes_payload = true;
  bytes.app = app_.get();
  std::optional<std::pair<bool, json>> answer;
  CommandReply reply([&](bool ok, json v) { answer.emplace(ok, std::move(v)); });
  EXPECT_TRUE(handle_page_command(bytes, reply));
  ASSERT_TRUE(answer.has_value());
  EXPECT_FALSE(answer->first);
  EXPECT_EQ(answer->second,
            json("invalid args `name` for command `open_downloaded`: command open_downloaded "
                 "expected a value for key name but the IPC call used a bytes payload"));
  // Command names are looked up exactly: an unknown name and a differently cased name both get the
  // not-found text.
  auto unknown = call("download_folder_set");
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.value, json("Command download_folder_set not found"));
  EXPECT_EQ(call("Download_Folder_Get").value, json("Command Download_Folder_Get not found"));
}

}  // namespace
}  // namespace veluna
