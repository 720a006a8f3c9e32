// Entry point of the shell's module in the web process.
#include <vector>

#include "platform/linux/webext/webext.h"

namespace {

// The script context of the document in the top frame, held by its page for as long as
// the document is shown. When the engine's last hold on a context's wrapper goes, it
// takes the whole object graph for abandoned and schedules a full collection; without
// this hold every native call from the page ended so, and a page at rest saw the
// collector's threads run some seconds later.
constexpr const char* kShownContextKey = "veluna-shown-context";

void hold_context(WebKitWebPage* page, JSCContext* context /* transfer full */) {
  g_object_set_data_full(G_OBJECT(page), kShownContextKey, context, g_object_unref);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer data) {
  if (!webkit_frame_is_main_frame(frame)) return;
  auto* parts = static_cast<std::vector<VelunaWebextPart>*>(data);
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  for (const VelunaWebextPart& part : *parts) {
    part.install(part.self, page, context);
    jsc_context_clear_exception(context);
  }
  hold_context(page, context);
}

}  // namespace

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
WebKitFrame* veluna_webext_top_frame(WebKitWebPage* page) {
  return webkit_web_page_get_main_frame(page);
}
G_GNUC_END_IGNORE_DEPRECATIONS

bool veluna_webext_is_shown(WebKitWebPage* page, JSCContext* current) {
  if (!current) return false;
  if (current == g_object_get_data(G_OBJECT(page), kShownContextKey)) return true;
  // A document back from the page cache keeps its global object and is not set up
  // again: it is still the frame's own.
  WebKitFrame* frame = veluna_webext_top_frame(page);
  if (!frame) return false;
  JSCContext* shown = webkit_frame_get_js_context(frame);
  if (shown != current) {
    g_object_unref(shown);
    return false;
  }
  hold_context(page, shown);
  return true;
}

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* data) {
  auto* dictionary = const_cast<GVariant*>(data);
  if (!dictionary || !g_variant_is_of_type(dictionary, G_VARIANT_TYPE_VARDICT)) return;
  // Lives as long as the web process.
  auto* parts = new std::vector<VelunaWebextPart>;
  VelunaWebextPart part{};
  if (veluna_webext_bridge_init(extension, dictionary, &part)) parts->push_back(part);
  if (veluna_webext_navigation_init(extension, dictionary, &part)) parts->push_back(part);
  if (parts->empty()) {
    delete parts;
    return;
  }
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), parts);
}
