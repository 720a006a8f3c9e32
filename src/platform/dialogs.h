// Native dialogs: a folder picker and a two-button message box, without owner window.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "platform/shell.h"

namespace veluna {

enum class MessageKind { Info, Warning, Error };

struct MessageBoxRequest {
  std::string title;
  std::string text;
  MessageKind kind = MessageKind::Info;
  std::string first_button;  // the default button
  std::string second_button;
};

// The facility ("dialog"). Added with shell_add_plugin; found by type.
class Dialogs : public Plugin {
 public:
  using FolderChosen = std::function<void(std::optional<std::filesystem::path>)>;

  std::string_view name() const override { return "dialog"; }

  // Shows a folder picker titled `title`, with no start folder, and returns at once;
  // `done` runs later on the event-loop thread with the chosen folder, or nothing when
  // cancelled. Callable from any thread. No nested event loop: a page command keeps its
  // CommandReply and answers it from `done`. At most one picker is open at a time: one
  // asked for meanwhile opens after the open one has closed and been answered, and the
  // answers come in the order of the requests.
  virtual void choose_folder(std::string title, FolderChosen done) = 0;

  // Shows a message box and blocks the calling thread until it closes: true exactly
  // when the first button was chosen (Escape and the close box answer false). The
  // dialog runs on the event loop, so the caller must be another thread: called on
  // the event-loop thread it fails without showing anything.
  [[nodiscard]] virtual Result<bool> message_box(const MessageBoxRequest& request) = 0;
};

// The dialogs of this platform (backend).
std::unique_ptr<Dialogs> make_dialogs();

// Through the running application's dialog facility; without one, `done(nullopt)`
// and an error respectively.
void dialog_choose_folder(App& app, std::string title, Dialogs::FolderChosen done);
[[nodiscard]] Result<bool> dialog_message_box(App& app, const MessageBoxRequest& request);

}  // namespace veluna
