// Telling the top frame's navigations apart before the engine starts them.
//
// WebKitGTK's navigation-action decision carries no frame, so the top document says
// which address it is about to load, from a script in an isolated world of the top frame
// that the page cannot reach. The message is sent before the engine asks for its
// decision, over the same connection, so it is there when the decision is made. The
// script hears the engine's own `navigate` event (script, forms, meta refresh, links,
// same-origin frames navigating the top: every http, https, data:, about: or blob:
// address, with the exact address the engine will request) and clicks on links (other
// schemes, and modified or middle clicks, which raise no `navigate` event).
#include <cstring>

#include "platform/linux/gtk_backend.h"

namespace veluna::gtk {

namespace {

constexpr const char* kWorldName = "veluna-navigation";
constexpr const char* kIntentHandler = "velunaNavigationIntent";

constexpr const char* kIntentScript = R"JS((function () {
'use strict';
if (window.top !== window) return;
var handler = window.webkit.messageHandlers.velunaNavigationIntent;
function tell(href) { if (typeof href === 'string' && href) handler.postMessage(href); }
if (window.navigation) {
  window.navigation.addEventListener('navigate', function (e) {
    if (e.destination) tell(String(e.destination.url));
  });
}
function linkClicked(e) {
  var path = e.composedPath();
  for (var i = 0; i < path.length; i++) {
    var el = path[i];
    if (!el || !el.tagName) continue;
    var tag = el.tagName.toUpperCase();
    if (tag !== 'A' && tag !== 'AREA') continue;
    if (!el.href || el.hasAttribute('download')) return;
    var target = (el.target || '').toLowerCase();
    if (target && target !== '_self' && target !== '_top' && target !== '_parent') return;
    tell(String(el.href));
    return;
  }
}
window.addEventListener('click', linkClicked, true);
window.addEventListener('auxclick', linkClicked, true);
})();
)JS";

// API 4.1 hands this signal a WebKitJavascriptResult (a JSCValue only in later APIs).
void on_intent(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* window = static_cast<GtkWebWindow*>(data);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSCValue* value = result ? webkit_javascript_result_get_js_value(result) : nullptr;
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (!window->alive() || !value || !jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  if (text && std::strlen(text) <= MAX_BRIDGE_MESSAGE_BYTES) window->expect_top_navigation(text);
  g_free(text);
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

void install_navigation_intents(GtkWebWindow& window, WebKitUserContentManager* ucm) {
  WebKitUserScript* script = webkit_user_script_new_for_world(
      kIntentScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorldName, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
  std::string signal = std::string("script-message-received::") + kIntentHandler;
  g_signal_connect(ucm, signal.c_str(), G_CALLBACK(on_intent), &window);
  webkit_user_content_manager_register_script_message_handler_in_world(ucm, kIntentHandler,
                                                                       kWorldName);
}

void enable_navigation_intents(WebKitWebView* view) {
  enable_navigate_event(webkit_web_view_get_settings(view));
}

}  // namespace veluna::gtk
