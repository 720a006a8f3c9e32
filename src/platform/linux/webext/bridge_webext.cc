// The page bridge in the web process: `window.PageBridge.bridge_call(command, args)`.
//
// The bridge is made in the top frame's main world the moment the engine sets up a new
// global object there, before any script of the page can run. Its only way out is a
// native function held in the closure of `bridge_call`: page scripts cannot reach it,
// and frames below the top get no bridge at all. Each call goes to the shell as a
// message of the top page, with the frame's address taken from the engine here, never
// from what the page sends.
#include <cstring>
#include <string>

#include "platform/linux/webext/bridge_protocol.h"
#include "platform/linux/webext/webext.h"

namespace {

namespace protocol = veluna::bridge_protocol;

// Everything it uses is taken before the page's own scripts run, so a page cannot bend
// the bridge by replacing globals later.
const std::string& bridge_factory() {
  static const std::string factory = std::string(R"JS(
(function (send, label) {
  'use strict';
  var P = Promise;)JS") + std::string(veluna::kBridgeCallTextScript) +
                                     R"JS(
  function bridge_call(command, args) {
    return new P(function (resolve, reject) {
      var body = call_text(command, args, reject);
      if (body === undefined) return;
      send(body, resolve, reject);
    });
  }
  Object.defineProperty(window, 'PageBridge', {
    value: Object.freeze({ bridge_call: bridge_call, current_window: Object.freeze({ label: label }) }),
    writable: false, configurable: false, enumerable: false
  });
})
)JS";
  return factory;
}

struct Bridge {
  WebKitWebExtension* extension;
  std::string label;
  std::string key;  // the shell's bridge key: in every call, never in the page
};

// What one page's `send` needs: the page, found again by id at each call, since the
// function may outlive it.
struct Sender {
  Bridge* bridge;
  guint64 page_id;
};

// The promise of one call, kept until the shell answers.
struct PendingCall {
  JSCValue* resolve;
  JSCValue* reject;
  ~PendingCall() {
    g_object_unref(resolve);
    g_object_unref(reject);
  }
};

void settle(JSCValue* function, JSCValue* value) {
  JSCValue* result = jsc_value_function_call(function, JSC_TYPE_VALUE, value, G_TYPE_NONE);
  if (result) g_object_unref(result);
}

void settle_with_text(JSCValue* function, const char* text) {
  JSCValue* value = jsc_value_new_string(jsc_value_get_context(function), text);
  settle(function, value);
  g_object_unref(value);
}

void on_answer(GObject* source, GAsyncResult* result, gpointer data) {
  auto* call = static_cast<PendingCall*>(data);
  GError* error = nullptr;
  WebKitUserMessage* reply =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
  GVariant* params = reply ? webkit_user_message_get_parameters(reply) : nullptr;
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(bs)"))) {
    settle_with_text(call->reject, error ? error->message : "the bridge answer is malformed");
  } else {
    gboolean ok = FALSE;
    const char* text = nullptr;
    g_variant_get(params, "(b&s)", &ok, &text);
    JSCContext* context = jsc_value_get_context(call->resolve);
    JSCValue* value = jsc_value_new_from_json(context, text);
    JSCException* bad = jsc_context_get_exception(context);
    if (!value || bad) {
      jsc_context_clear_exception(context);
      settle_with_text(call->reject, "the bridge answer is malformed");
    } else {
      settle(ok ? call->resolve : call->reject, value);
    }
    if (value) g_object_unref(value);
  }
  if (reply) g_object_unref(reply);
  if (error) g_error_free(error);
  delete call;
}

// send(body, resolve, reject), called by `bridge_call` alone.
void on_send(JSCValue* body, JSCValue* resolve, JSCValue* reject, gpointer data) {
  auto* sender = static_cast<Sender*>(data);
  if (!jsc_value_is_function(resolve) || !jsc_value_is_function(reject)) return;
  if (!jsc_value_is_string(body)) {
    settle_with_text(reject, veluna::kBridgeMalformed);
    return;
  }
  WebKitWebPage* page = webkit_web_extension_get_page(sender->bridge->extension, sender->page_id);
  WebKitFrame* frame = page ? veluna_webext_top_frame(page) : nullptr;
  if (!frame) {
    settle_with_text(reject, veluna::kBridgeWindowClosed);
    return;
  }
  // Only the document the top frame shows now may call: a global object it left
  // behind would otherwise speak with the new document's address.
  if (!veluna_webext_is_shown(page, jsc_context_get_current())) {
    settle_with_text(reject, veluna::kBridgePageReplaced);
    return;
  }
  const char* uri = webkit_frame_get_uri(frame);
  if (!uri) {
    settle_with_text(reject, veluna::kBridgePageReplaced);
    return;
  }

  gchar* text = jsc_value_to_string(body);
  if (std::strlen(text) > protocol::kMaxMessageBytes) {
    g_free(text);
    settle_with_text(reject, veluna::kBridgeTooLarge);
    return;
  }
  GVariant* params = g_variant_new("(sss)", sender->bridge->key.c_str(), uri, text);
  g_free(text);
  auto* call = new PendingCall{JSC_VALUE(g_object_ref(resolve)), JSC_VALUE(g_object_ref(reject))};
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new(protocol::kMessageName, params), nullptr, on_answer, call);
}

void install(void* self, WebKitWebPage* page, JSCContext* context) {
  auto* bridge = static_cast<Bridge*>(self);
  JSCValue* factory = jsc_context_evaluate(context, bridge_factory().c_str(), -1);
  JSCValue* send = jsc_value_new_function(
      context, nullptr, G_CALLBACK(on_send), new Sender{bridge, webkit_web_page_get_id(page)},
      [](gpointer p) { delete static_cast<Sender*>(p); }, G_TYPE_NONE, 3, JSC_TYPE_VALUE,
      JSC_TYPE_VALUE, JSC_TYPE_VALUE);
  JSCValue* label = jsc_value_new_string(context, bridge->label.c_str());
  JSCValue* done =
      jsc_value_function_call(factory, JSC_TYPE_VALUE, send, JSC_TYPE_VALUE, label, G_TYPE_NONE);
  if (done) g_object_unref(done);
  g_object_unref(label);
  g_object_unref(send);
  g_object_unref(factory);
}

}  // namespace

bool veluna_webext_bridge_init(WebKitWebExtension* extension, GVariant* data,
                               VelunaWebextPart* part) {
  const char* label = nullptr;
  const char* key = nullptr;
  if (!g_variant_lookup(data, protocol::kLabelKey, "&s", &label) ||
      !g_variant_lookup(data, protocol::kKeyKey, "&s", &key))
    return false;
  // Lives as long as the web process.
  *part = VelunaWebextPart{install, new Bridge{extension, label, key}};
  return true;
}
