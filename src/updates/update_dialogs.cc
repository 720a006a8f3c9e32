#include "updates/update_dialogs.h"

#include <utility>

#include "platform/dialogs.h"

namespace veluna {
namespace {

bool show_message(App& app, std::string text, std::string_view first, std::string_view second) {
  MessageBoxRequest request;
  request.title = std::string(UPDATE_DIALOG_TITLE);
  request.text = std::move(text);
  request.kind = MessageKind::Info;
  request.first_button = std::string(first);
  request.second_button = std::string(second);
  Result<bool> chosen = dialog_message_box(app, request);
  return chosen.ok() && chosen.value();
}

}  // namespace

bool ask_to_update(AppHandle app, std::string text) {
  if (!app) return false;
  return show_message(*app, std::move(text), UPDATE_ASK_ACCEPT, UPDATE_ASK_LATER);
}

bool show_update_failure(AppHandle app, std::string text) {
  if (!app) return false;
  return show_message(*app, std::move(text), UPDATE_FAILURE_OK, UPDATE_FAILURE_CLOSE);
}

}  // namespace veluna
