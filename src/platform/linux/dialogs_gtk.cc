// Native dialogs on GTK, shown without a nested main loop: a dialog runs on the event
// loop and answers from its "response" signal.
#include <gtk/gtk.h>

#include <deque>
#include <future>
#include <memory>
#include <utility>

#include "platform/dialogs.h"

namespace veluna {

namespace {

constexpr int kFirstButton = 1;
constexpr int kSecondButton = 2;

// Folder pickers waiting for the one that is open. The dialog does not block the
// event loop (the window stays usable), so a second request can arrive while one is
// open: it is shown when that one has closed and been answered. Event-loop thread only.
struct FolderPicks {
  struct Request {
    std::string title;
    Dialogs::FolderChosen done;
  };
  bool open = false;
  std::deque<Request> waiting;
};

// What a shown folder dialog answers to.
struct OpenFolderPick {
  std::shared_ptr<FolderPicks> picks;
  Dialogs::FolderChosen done;
};

void show_next_folder_dialog(const std::shared_ptr<FolderPicks>& picks) {
  if (picks->open || picks->waiting.empty()) return;
  FolderPicks::Request request = std::move(picks->waiting.front());
  picks->waiting.pop_front();
  picks->open = true;
  // No start folder: the dialog opens wherever the system opens it.
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      request.title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
      GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
        auto* pick = static_cast<OpenFolderPick*>(data);
        if (!pick->done) return;
        std::optional<std::filesystem::path> chosen;
        if (response == GTK_RESPONSE_ACCEPT) {
          if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
            chosen = std::filesystem::path(name);
            g_free(name);
          }
        }
        Dialogs::FolderChosen answer = std::exchange(pick->done, nullptr);
        const std::shared_ptr<FolderPicks> picks = pick->picks;
        gtk_widget_destroy(GTK_WIDGET(d));
        answer(std::move(chosen));
        picks->open = false;
        show_next_folder_dialog(picks);
      }),
      new OpenFolderPick{picks, std::move(request.done)},
      +[](gpointer data, GClosure*) { delete static_cast<OpenFolderPick*>(data); },
      GConnectFlags(0));
  gtk_widget_show(dialog);
}

const char* kind_icon_name(MessageKind kind) {
  switch (kind) {
    case MessageKind::Warning:
      return "dialog-warning";
    case MessageKind::Error:
      return "dialog-error";
    case MessageKind::Info:
      break;
  }
  return "dialog-information";
}

class GtkDialogs : public Dialogs {
 public:
  void choose_folder(std::string title, FolderChosen done) override {
    if (!done) done = [](std::optional<std::filesystem::path>) {};
    post_to_event_loop([picks = picks_, request = FolderPicks::Request{std::move(title),
                                                                       std::move(done)}]() mutable {
      picks->waiting.push_back(std::move(request));
      show_next_folder_dialog(picks);
    });
  }

  Result<bool> message_box(const MessageBoxRequest& request) override {
    if (on_event_loop_thread()) return Error{"a message box cannot block the event-loop thread"};
    auto answer = std::make_shared<std::promise<bool>>();
    auto result = answer->get_future();
    post_to_event_loop([request, answer] {
      GtkMessageType type = request.kind == MessageKind::Error     ? GTK_MESSAGE_ERROR
                            : request.kind == MessageKind::Warning ? GTK_MESSAGE_WARNING
                                                                   : GTK_MESSAGE_INFO;
      // Not modal: a modal window would lock every other window of the program, and the
      // caller's window stays usable while the box is open.
      GtkWidget* dialog = gtk_message_dialog_new(nullptr, GtkDialogFlags(0), type, GTK_BUTTONS_NONE,
                                                 "%s", request.text.c_str());
      gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
      gtk_dialog_add_button(GTK_DIALOG(dialog), request.first_button.c_str(), kFirstButton);
      gtk_dialog_add_button(GTK_DIALOG(dialog), request.second_button.c_str(), kSecondButton);
      gtk_dialog_set_default_response(GTK_DIALOG(dialog), kFirstButton);
      gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
      // The text can be selected and copied (an error text, for example); the keyboard
      // focus still starts on the first button. A word longer than a line is broken
      // too, so that a long version text cannot widen the dialog past the screen.
      GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
      GList* parts = gtk_container_get_children(GTK_CONTAINER(area));
      for (GList* p = parts; p; p = p->next) {
        if (!GTK_IS_LABEL(p->data)) continue;
        gtk_label_set_selectable(GTK_LABEL(p->data), TRUE);
        gtk_label_set_line_wrap_mode(GTK_LABEL(p->data), PANGO_WRAP_WORD_CHAR);
      }
      g_list_free(parts);
      // The kind's icon from the desktop's icon theme, before the text: GTK 3 message
      // dialogs no longer show one of their own.
      if (GtkWidget* row = gtk_widget_get_parent(area); row && GTK_IS_BOX(row)) {
        GtkWidget* icon =
            gtk_image_new_from_icon_name(kind_icon_name(request.kind), GTK_ICON_SIZE_DIALOG);
        gtk_widget_set_halign(icon, GTK_ALIGN_CENTER);
        gtk_widget_set_valign(icon, GTK_ALIGN_START);
        gtk_box_pack_start(GTK_BOX(row), icon, FALSE, FALSE, 0);
        gtk_box_reorder_child(GTK_BOX(row), icon, 0);
        gtk_widget_show(icon);
      }
      gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), kFirstButton));
      auto* keep = new std::shared_ptr<std::promise<bool>>(answer);
      g_signal_connect_data(
          dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
            auto* promise = static_cast<std::shared_ptr<std::promise<bool>>*>(data);
            if (*promise) {
              (*promise)->set_value(response == kFirstButton);
              promise->reset();
            }
            gtk_widget_destroy(GTK_WIDGET(d));
          }),
          keep,
          +[](gpointer data, GClosure*) {
            auto* promise = static_cast<std::shared_ptr<std::promise<bool>>*>(data);
            if (*promise) (*promise)->set_value(false);  // destroyed unanswered
            delete promise;
          },
          GConnectFlags(0));
      gtk_widget_show(dialog);
    });
    return result.get();
  }

 private:
  std::shared_ptr<FolderPicks> picks_ = std::make_shared<FolderPicks>();
};

}  // namespace

std::unique_ptr<Dialogs> make_dialogs() { return std::make_unique<GtkDialogs>(); }

}  // namespace veluna
