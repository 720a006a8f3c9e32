#include "downloads/downloads.h"

#include <cassert>
#include <memory>
#include <string_view>
#include <utility>

#include "config/context.h"
#include "downloads/commands.h"
#include "downloads/download_handler.h"
#include "downloads/folder_settings.h"
#include "platform/dialogs.h"
#include "platform/folders.h"
#include "platform/opener.h"

namespace veluna {

namespace fs = std::filesystem;

std::optional<fs::path> download_folder_file(const App& app) {
  Result<fs::path> config_folder = shell_config_folder(app.context().config.identifier);
  if (!config_folder) return std::nullopt;
  return download_folder_file_in(*config_folder);
}

void save_download_folder(const App& app, const std::optional<fs::path>& folder) {
  save_download_folder_to(download_folder_file(app), folder);
}

void restore_download_folder(App& app) {
  assert(on_event_loop_thread());
  DownloadState* state = shell_lookup_state<DownloadState>(app);
  if (state == nullptr) return;
  restore_download_folder_from(*state, download_folder_file(app));
}

bool handle_download_event(App& app, Window& webview, DownloadEvent& event) {
  assert(on_event_loop_thread());
  DownloadState* state = shell_lookup_state<DownloadState>(app);
  if (auto* start = std::get_if<DownloadStart>(&event)) {
    if (state != nullptr) start->destination = download_destination(*state, start->destination);
    return true;
  }
  const auto& end = std::get<DownloadEnd>(event);
  // Without a registered state there is nothing to remember: only announce.
  const std::string script = state != nullptr
                                 ? finish_download(*state, end.final_path, end.succeeded)
                                 : download_event_script(end.final_path, end.succeeded);
  (void)webview.webview_eval_script(script);  // a page that is gone misses the event
  return true;
}

bool handle_page_command(const PageCommand& call, CommandReply& reply) {
  assert(on_event_loop_thread());
  const std::string_view name = call.name;
  const bool known = name == kCmdDownloadFolderGet || name == kCmdDownloadFolderPick ||
                     name == kCmdDownloadFolderClear || name == kCmdOpenDownloaded;
  if (!known) return false;

  // Arguments in their order: the application handle, "state", then "name". Both
  // of the first are always there once the shell runs; without them the call is
  // left to the shell as unknown.
  AppHandle app = call.take_app_handle();
  DownloadState* state = call.take_state_arg<DownloadState>();  // nullptr without an app too
  if (state == nullptr) return false;
  // Holds its own handle, so the application lives as long as a pending dialog.
  const auto save = [app](const std::optional<fs::path>& f) { save_download_folder(*app, f); };

  if (name == kCmdDownloadFolderGet) {
    reply.resolve(answer_download_folder_get(*state));
  } else if (name == kCmdDownloadFolderPick) {
    // The dialog answers later on the event loop; the reply waits for it.
    auto kept = std::make_shared<CommandReply>(std::move(reply));
    dialog_choose_folder(*app, kFolderDialogTitle, [save, state, kept](std::optional<fs::path> chosen) {
      kept->resolve(answer_download_folder_pick(*state, chosen, save));
    });
  } else if (name == kCmdDownloadFolderClear) {
    reply.resolve(answer_download_folder_clear(*state, save));
  } else {
    Result<std::string> wanted = call.take_text_arg("name");
    if (!wanted) {
      reply.reject(wanted.error().text);
      return true;
    }
    Result<nlohmann::json> answer = answer_open_downloaded(
        *state, *wanted, [&app](const std::string& target) { return system_open_with_default(*app, target); });
    if (answer) {
      reply.resolve(std::move(*answer));
    } else {
      reply.reject(answer.error().text);
    }
  }
  return true;
}

}  // namespace veluna
