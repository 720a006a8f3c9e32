/*
 * Shows a non-modal GTK folder chooser and hands the result to a callback. The callback lives on
 * the heap for as long as the "response" connection does, and the connection's destroy notify
 * deletes it. on_response reads the chosen local folder, moves the callback out, destroys the
 * dialog and only then runs the callback.
 */
#include "platform/linux/folder_chooser_gtk.h"

#include <gtk/gtk.h>

#include <cassert>
#include <utility>

#include "platform/shell.h"

namespace veluna::gtk {
namespace {

using Done = std::function<void(std::optional<std::filesystem::path>)>;

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  assert(on_event_loop_thread());
  auto* done = static_cast<Done*>(data);
  std::optional<std::filesystem::path> chosen;
  // Any other response, such as cancel or a closed window, leaves `chosen` empty.
  if (response == GTK_RESPONSE_ACCEPT) {
    // NULL for a location that is no local file.
    if (gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      chosen = std::filesystem::path(path);
      g_free(path);
    }
  }
  // Must come before the destroy, which deletes the Done that `done` points to.
  Done answer = std::move(*done);
  gtk_widget_destroy(GTK_WIDGET(dialog));  // frees `done`
  if (answer) answer(std::move(chosen));
}

}  // namespace

void show_folder_chooser(const std::string& title, Done done) {
  assert(on_event_loop_thread());
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, g_dgettext("gtk30", "_Cancel"),
      GTK_RESPONSE_CANCEL, g_dgettext("gtk30", "_Select"), GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  // Limits choices to local folders, so an accepted choice normally has a filename.
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
  // The chooser only takes typed locations reliably once it shows a folder.
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), g_get_home_dir());
  // Freed by the closure notify when the dialog is destroyed, not by on_response.
  auto* kept = new Done(std::move(done));
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_response), kept,
                        [](gpointer p, GClosure*) { delete static_cast<Done*>(p); }, GConnectFlags(0));
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace veluna::gtk
