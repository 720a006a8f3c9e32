// Native dialogs on GTK, shown without a nested main loop: a dialog runs on the event
// loop and answers from its "response" signal.
#include <gtk/gtk.h>

#include <future>

#include "platform/dialogs.h"

namespace veluna {

namespace {

constexpr int kFirstButton = 1;
constexpr int kSecondButton = 2;

class GtkDialogs : public Dialogs {
 public:
  void choose_folder(std::string title, FolderChosen done) override {
    post_to_event_loop([title = std::move(title), done = std::move(done)]() mutable {
      GtkWidget* dialog = gtk_file_chooser_dialog_new(
          title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
          GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT, nullptr);
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), g_get_home_dir());
      gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
      auto* callback = new FolderChosen(std::move(done));
      g_signal_connect_data(
          dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
            auto* cb = static_cast<FolderChosen*>(data);
            std::optional<std::filesystem::path> chosen;
            if (response == GTK_RESPONSE_ACCEPT) {
              if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                chosen = std::filesystem::path(name);
                g_free(name);
              }
            }
            FolderChosen answer = std::move(*cb);
            *cb = nullptr;
            gtk_widget_destroy(GTK_WIDGET(d));
            if (answer) answer(std::move(chosen));
          }),
          callback, +[](gpointer data, GClosure*) { delete static_cast<FolderChosen*>(data); },
          GConnectFlags(0));
      gtk_widget_show(dialog);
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
      // focus still starts on the first button.
      GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
      GList* parts = gtk_container_get_children(GTK_CONTAINER(area));
      for (GList* p = parts; p; p = p->next) {
        if (GTK_IS_LABEL(p->data)) gtk_label_set_selectable(GTK_LABEL(p->data), TRUE);
      }
      g_list_free(parts);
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
};

}  // namespace

std::unique_ptr<Dialogs> make_dialogs() { return std::make_unique<GtkDialogs>(); }

}  // namespace veluna
