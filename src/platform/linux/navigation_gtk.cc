// Telling the top frame's navigations apart before the engine starts them.
//
// WebKitGTK's navigation-action decision carries no frame, so the top document says
// which address it is about to load: the shell's module in the web process listens in
// the top frame (webext/navigation_webext.cc) and sends each address as a message of the
// view, before the engine asks for its decision over the same connection.
#include <cstring>

#include "platform/linux/gtk_backend.h"
#include "platform/linux/webext/navigation_protocol.h"

namespace veluna::gtk {

namespace {

namespace protocol = navigation_protocol;

// Only asked which frames the top document holds, when an address no frame can show
// is about to load: a world of its own, so the page cannot answer in its place.
constexpr const char* kWorldName = "veluna-navigation";

gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  const char* name = webkit_user_message_get_name(message);
  if (!name || std::strcmp(name, protocol::kMessageName) != 0) return FALSE;
  auto* window = static_cast<GtkWebWindow*>(data);
  GVariant* params = webkit_user_message_get_parameters(message);
  if (!window->alive() || !params || !g_variant_is_of_type(params, G_VARIANT_TYPE_STRING))
    return TRUE;
  gsize size = 0;
  const char* text = g_variant_get_string(params, &size);
  if (size > 0 && size <= protocol::kMaxAddressBytes) window->expect_top_navigation(text);
  return TRUE;
}

// The engine's `navigate` event is off by default in this engine version.
void enable_navigate_event(WebKitSettings* settings) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (std::strcmp(webkit_feature_get_identifier(feature), "NavigationAPI") == 0) {
      webkit_settings_set_feature_enabled(settings, feature, TRUE);
    }
  }
  webkit_feature_list_unref(features);
}

}  // namespace

const char* navigation_world_name() { return kWorldName; }

void install_navigation_intents(GtkWebWindow&, GVariantDict* extension_data) {
  g_variant_dict_insert(extension_data, protocol::kWatchKey, "b", TRUE);
}

void enable_navigation_intents(GtkWebWindow& window) {
  enable_navigate_event(webkit_web_view_get_settings(window.view()));
  g_signal_connect(window.view(), "user-message-received", G_CALLBACK(on_user_message), &window);
}

}  // namespace veluna::gtk
