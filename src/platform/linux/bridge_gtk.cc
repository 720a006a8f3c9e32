// The page bridge: `window.PageBridge.bridge_call(command, args)` in the top frame.
//
// The page's world only holds a small client that raises a DOM event. A relay script in
// an isolated world, injected into the top frame alone, picks the event up, adds the
// frame's own location (which the page cannot forge there) and posts it to the message
// handler, which is registered in that isolated world only. Scripts of other frames
// (cross-origin or sandboxed iframes) reach neither the relay nor the handler.
#include <cassert>
#include <cstring>

#include <nlohmann/json.hpp>

#include "platform/linux/gtk_backend.h"
#include "platform/url.h"

namespace veluna::gtk {

namespace {

using nlohmann::json;

constexpr const char* kHandlerName = "velunaBridge";
constexpr const char* kWorldName = "veluna-bridge";
constexpr const char* kTopNavigationHandler = "velunaTopNavigation";

std::string event_names_js(const std::string& key) {
  return "var REQUEST = 'veluna-bridge-request-" + key + "', ANSWER = 'veluna-bridge-answer-" +
         key + "';\n";
}

// Runs in the page's world. Everything it uses is taken before the page's own scripts
// run, so a page cannot bend the bridge by replacing globals later.
std::string client_script(const std::string& key, const std::string& label) {
  return "(function () {\n'use strict';\nif (window.top !== window) return;\n" +
         event_names_js(key) +
         "var LABEL = " + json(label).dump(-1, ' ', true, json::error_handler_t::replace) + ";\n" +
         R"JS(
var doc = document, apply = Reflect.apply, P = Promise, Ev = CustomEvent;
var dispatch = EventTarget.prototype.dispatchEvent, listen = EventTarget.prototype.addEventListener;
var stringify = JSON.stringify, parse = JSON.parse, isView = ArrayBuffer.isView, AB = ArrayBuffer;
var indexOf = String.prototype.indexOf, slice = String.prototype.slice;
var pending = new Map(), mapGet = Map.prototype.get, mapSet = Map.prototype.set, mapDelete = Map.prototype.delete;
var freeze = Object.freeze, define = Object.defineProperty, next = 0;
apply(listen, doc, [ANSWER, function (e) {
  var detail = e.detail;
  if (typeof detail !== 'string') return;
  var cut = apply(indexOf, detail, [':']);
  if (cut < 1) return;
  var id = +apply(slice, detail, [0, cut]);
  var entry = apply(mapGet, pending, [id]);
  if (!entry) return;
  apply(mapDelete, pending, [id]);
  var answer = null;
  try { answer = parse(apply(slice, detail, [cut + 1])); } catch (err) { answer = null; }
  if (answer && answer.ok === true) entry.resolve(answer.value);
  else entry.reject(answer ? answer.value : 'the bridge answer is malformed');
}]);
function bridge_call(command, args) {
  return new P(function (resolve, reject) {
    var body;
    try {
      if (args instanceof AB || isView(args)) body = stringify({ command: command, bytes: true });
      else body = stringify({ command: command, args: args === undefined ? {} : args });
    } catch (err) {
      reject(String(err && err.message || err));
      return;
    }
    var id = ++next;
    apply(mapSet, pending, [id, { resolve: resolve, reject: reject }]);
    apply(dispatch, doc, [new Ev(REQUEST, { detail: id + ':' + body })]);
  });
}
define(window, 'PageBridge', {
  value: freeze({ bridge_call: bridge_call, current_window: freeze({ label: LABEL }) }),
  writable: false, configurable: false, enumerable: false
});
})();
)JS";
}

// Runs in the isolated world of the top frame only. Besides relaying bridge calls it
// tells the shell, before the engine asks about the navigation, which address a click
// on a link is about to load in the top frame: the engine's navigation request says
// nothing about the frame it is for.
std::string relay_script(const std::string& key) {
  return "(function () {\n'use strict';\nif (window.top !== window) return;\n" +
         event_names_js(key) + "var MAX = " + std::to_string(MAX_BRIDGE_MESSAGE_BYTES) + ";\n" +
         R"JS(
var handler = window.webkit.messageHandlers.velunaBridge;
function answer(id, text) {
  document.dispatchEvent(new CustomEvent(ANSWER, { detail: id + ':' + text }));
}
function refusal(text) { return JSON.stringify({ ok: false, value: text }); }
document.addEventListener(REQUEST, function (e) {
  var detail = e.detail;
  if (typeof detail !== 'string') return;
  var cut = detail.indexOf(':');
  if (cut < 1 || cut > 15) return;
  var id = detail.slice(0, cut);
  if (!/^[0-9]+$/.test(id)) return;
  var body = detail.slice(cut + 1);
  if (body.length > MAX) { answer(id, refusal('the bridge message is too large')); return; }
  handler.postMessage({ href: String(location.href), body: body }).then(function (reply) {
    answer(id, typeof reply === 'string' ? reply : refusal('the bridge answer is malformed'));
  }, function (err) {
    answer(id, refusal(String(err && err.message || err)));
  });
});
var navigation = window.webkit.messageHandlers.velunaTopNavigation;
window.addEventListener('click', function (e) {
  if (e.defaultPrevented || e.button !== 0 || e.ctrlKey || e.shiftKey || e.metaKey || e.altKey) return;
  var path = e.composedPath();
  for (var i = 0; i < path.length; i++) {
    var el = path[i];
    if (!el || !el.tagName) continue;
    var tag = el.tagName.toUpperCase();
    if (tag !== 'A' && tag !== 'AREA') continue;
    if (!el.href || el.hasAttribute('download')) return;
    var target = (el.target || '').toLowerCase();
    if (target && target !== '_self' && target !== '_top' && target !== '_parent') return;
    navigation.postMessage(String(el.href));
    return;
  }
});
})();
)JS";
}

// The string property `name` of a JS object, if it is one.
std::optional<std::string> string_property(JSCValue* object, const char* name) {
  JSCValue* v = jsc_value_object_get_property(object, name);
  std::optional<std::string> out;
  if (v && jsc_value_is_string(v)) {
    gchar* text = jsc_value_to_string(v);
    if (text) out = std::string(text);
    g_free(text);
  }
  if (v) g_object_unref(v);
  return out;
}

bool same_origin(const Url& a, const Url& b) {
  return a.scheme == b.scheme && a.host == b.host && a.effective_port() == b.effective_port();
}

// The engine's context for script messages is shared and released by the engine once
// it is idle; a reply that holds it across a dialog and drops it later can end with the
// engine freeing memory twice. Answers are therefore made in a context of our own that
// lives as long as the process.
JSCContext* answer_context() {
  assert(on_event_loop_thread());
  static JSCContext* const context = jsc_context_new();
  return context;
}

// Keeps what a late answer needs; released when the last copy of the sink goes.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  ~PendingReply() {
    // A reply may be answered, and so dropped, on any thread; the engine's objects
    // are released on the event loop only.
    auto release = [reply = reply] { webkit_script_message_reply_unref(reply); };
    if (on_event_loop_thread()) release();
    else post_to_event_loop(release);
  }
};

void send_answer(const std::shared_ptr<PendingReply>& pending, bool ok, const json& value) {
  json envelope = {{"ok", ok}, {"value", value}};
  std::string text = envelope.dump(-1, ' ', false, json::error_handler_t::replace);
  JSCValue* v = jsc_value_new_string(answer_context(), text.c_str());
  webkit_script_message_reply_return_value(pending->reply, v);
  g_object_unref(v);
}

gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
  auto* window = static_cast<GtkWebWindow*>(data);
  webkit_script_message_reply_ref(reply);
  auto pending = std::shared_ptr<PendingReply>(new PendingReply{reply});
  auto refuse = [&](const std::string& text) { send_answer(pending, false, json(text)); };

  if (!window->alive()) {
    refuse("the window is closed");
    return TRUE;
  }
  if (!jsc_value_is_object(value)) {
    refuse("the bridge message is malformed");
    return TRUE;
  }
  auto href = string_property(value, "href");
  auto body = string_property(value, "body");
  if (!href || !body) {
    refuse("the bridge message is malformed");
    return TRUE;
  }
  if (body->size() > MAX_BRIDGE_MESSAGE_BYTES) {
    refuse("the bridge message is too large");
    return TRUE;
  }
  json message = json::parse(*body, nullptr, false);
  if (message.is_discarded() || !message.is_object()) {
    refuse("the bridge message is not valid JSON");
    return TRUE;
  }
  auto command = message.find("command");
  if (command == message.end() || !command->is_string()) {
    refuse("the bridge message names no command");
    return TRUE;
  }

  PageCommand call;
  call.name = command->get<std::string>();
  call.origin = *href;
  call.window_label = window->label();
  call.webview_label = window->label();
  call.app = &window->app();
  if (auto bytes = message.find("bytes");
      bytes != message.end() && bytes->is_boolean() && bytes->get<bool>()) {
    call.bytes_payload = true;
    call.args = json::object();
  } else if (auto args = message.find("args"); args != message.end()) {
    call.args = std::move(*args);
  }

  // The relay's address must be the document the view shows, not one it left.
  const char* shown = webkit_web_view_get_uri(window->view());
  auto caller = parse_url(*href);
  auto view_url = parse_url(shown ? shown : "");
  if (!caller || !view_url || !same_origin(*caller, *view_url)) {
    refuse(refusal_text(call.name));
    return TRUE;
  }

  dispatch_page_command(window->app(), call, CommandReply([pending](bool ok, json answer) {
                          post_to_event_loop([pending, ok, answer = std::move(answer)] {
                            send_answer(pending, ok, answer);
                          });
                        }));
  return TRUE;
}

// API 4.1 hands this signal a WebKitJavascriptResult (a JSCValue only in later APIs).
void on_top_navigation_intent(WebKitUserContentManager*, WebKitJavascriptResult* result,
                              gpointer data) {
  auto* window = static_cast<GtkWebWindow*>(data);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSCValue* value = result ? webkit_javascript_result_get_js_value(result) : nullptr;
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (!window->alive() || !value || !jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  if (text && std::strlen(text) <= MAX_BRIDGE_MESSAGE_BYTES) window->expect_top_navigation(text);
  g_free(text);
}

}  // namespace

void install_page_bridge(GtkWebWindow& window, WebKitUserContentManager* ucm) {
  const std::string& key = window.app().bridge_key();

  std::string client = client_script(key, window.label());
  WebKitUserScript* client_user_script =
      webkit_user_script_new(client.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, client_user_script);
  webkit_user_script_unref(client_user_script);

  std::string relay = relay_script(key);
  WebKitUserScript* relay_user_script = webkit_user_script_new_for_world(
      relay.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorldName, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, relay_user_script);
  webkit_user_script_unref(relay_user_script);

  std::string intent = std::string("script-message-received::") + kTopNavigationHandler;
  g_signal_connect(ucm, intent.c_str(), G_CALLBACK(on_top_navigation_intent), &window);
  webkit_user_content_manager_register_script_message_handler_in_world(ucm, kTopNavigationHandler,
                                                                       kWorldName);

  std::string signal = std::string("script-message-with-reply-received::") + kHandlerName;
  g_signal_connect(ucm, signal.c_str(), G_CALLBACK(on_bridge_message), &window);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kHandlerName,
                                                                         kWorldName);
}

}  // namespace veluna::gtk
