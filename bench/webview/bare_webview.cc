// The reference for the web-view benchmarks: one window holding one web view on the
// address given, and nothing else. With --handler NAME the page also gets a plain
// script-message handler of that name in its own (main) world that answers null at
// once: the least a page-to-native round trip can cost with this engine.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer) {
  JSCValue* answer = jsc_value_new_null(jsc_value_get_context(value));
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  const char* url = nullptr;
  const char* handler = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--handler") == 0 && i + 1 < argc)
      handler = argv[++i];
    else if (!url)
      url = argv[i];
  }
  if (!url) {
    std::fprintf(stderr, "usage: bare_webview URL [--handler NAME]\n");
    return 2;
  }
  gtk_init(&argc, &argv);

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  if (handler) {
    std::string signal = std::string("script-message-with-reply-received::") + handler;
    g_signal_connect(ucm, signal.c_str(), G_CALLBACK(on_message), nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, handler, nullptr);
  }
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm, nullptr));
  g_object_unref(ucm);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare web view");
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 960);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);

  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
  gtk_main();
  return 0;
}
