// The page bridge: `window.PageBridge.bridge_call(command, args)` in the top frame.
//
// The bridge itself lives in the shell's module in the web process (webext/), which
// makes it in the top frame's main world only and sends each call here as a message of
// the view, with the shell's bridge key (given to the module at its start) and the
// frame's address as the engine has it. This side checks the key, then the call, runs
// it and answers.
#include <cassert>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "platform/bridge_call.h"
#include "platform/linux/gtk_backend.h"
#include "platform/linux/webext/bridge_protocol.h"

namespace veluna::gtk {

namespace {

using nlohmann::json;
namespace protocol = bridge_protocol;

// The module the web processes of the shell's views load, beside the program.
constexpr const char* kWebExtensionFile = "veluna-webext.so";

// Keeps the message until its answer; released when the last copy of the sink goes.
struct PendingReply {
  WebKitUserMessage* message;
  ~PendingReply() {
    // A reply may be answered, and so dropped, on any thread; the engine's objects
    // are released on the event loop only.
    auto release = [message = message] { g_object_unref(message); };
    if (on_event_loop_thread())
      release();
    else
      post_to_event_loop(release);
  }
};

void send_answer(const std::shared_ptr<PendingReply>& pending, bool ok, const json& value) {
  assert(on_event_loop_thread());
  std::string text = bridge_answer_text(value);
  webkit_user_message_send_reply(
      pending->message,
      webkit_user_message_new(protocol::kMessageName, g_variant_new("(bs)", ok, text.c_str())));
}

gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer data) {
  const char* name = webkit_user_message_get_name(message);
  if (!name || std::strcmp(name, protocol::kMessageName) != 0) return FALSE;
  auto* window = static_cast<GtkWebWindow*>(data);
  auto pending =
      std::shared_ptr<PendingReply>(new PendingReply{WEBKIT_USER_MESSAGE(g_object_ref(message))});
  auto refuse = [&](const std::string& text) { send_answer(pending, false, json(text)); };

  // First of all the shell's key: a message without it is refused like a malformed one,
  // saying nothing of why.
  auto parts =
      read_bridge_message(webkit_user_message_get_parameters(message), window->app().bridge_key());
  if (!parts) {
    refuse(kBridgeMalformed);
    return TRUE;
  }
  const char* href = parts->href;
  const char* body = parts->body;
  if (!window->alive()) {
    refuse(kBridgeWindowClosed);
    return TRUE;
  }
  auto read = read_bridge_call(body);
  if (!read) {
    refuse(read.error().text);
    return TRUE;
  }
  PageCommand call = std::move(read).value();
  call.origin = href;
  call.window_label = window->label();
  call.webview_label = window->label();
  call.app = &window->app();

  // The frame's address must be the document the view shows, not one it left.
  const char* shown = webkit_web_view_get_uri(view);
  if (!caller_is_shown_document(call.origin, shown ? shown : "")) {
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

}  // namespace

std::optional<BridgeMessageParts> read_bridge_message(GVariant* params, std::string_view key) {
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(sss)"))) return std::nullopt;
  const char* given = nullptr;
  BridgeMessageParts parts{};
  g_variant_get(params, "(&s&s&s)", &given, &parts.href, &parts.body);
  if (!bridge_key_matches(given, key)) return std::nullopt;
  return parts;
}

void install_page_bridge(GtkWebWindow& window, GVariantDict* extension_data) {
  g_variant_dict_insert(extension_data, protocol::kLabelKey, "s", window.label().c_str());
  g_variant_dict_insert(extension_data, protocol::kKeyKey, "s", window.app().bridge_key().c_str());
}

void connect_page_bridge(GtkWebWindow& window) {
  g_signal_connect(window.view(), "user-message-received", G_CALLBACK(on_user_message), &window);
}

Status attach_web_extension(WebKitWebContext* context, GVariant* data) {
  // The module sits beside the program; the web processes load every module of that
  // folder.
  std::error_code error;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return Error{"cannot find the program's own file: " + error.message()};
  std::filesystem::path folder = program.parent_path();
  if (!std::filesystem::is_regular_file(folder / kWebExtensionFile, error))
    return Error{"the web-process module is missing: " + (folder / kWebExtensionFile).string()};
  webkit_web_context_set_web_extensions_directory(context, folder.c_str());
  GVariant* owned = g_variant_ref_sink(data);
  webkit_web_context_set_web_extensions_initialization_user_data(context, owned);
  g_variant_unref(owned);
  return {};
}

}  // namespace veluna::gtk
