#include "platform/web_message_bridge.h"

#include <nlohmann/json.hpp>

#include "platform/bridge_call.h"

namespace veluna {

namespace {

using nlohmann::json;

// Everything the bridge uses is taken before the page's own scripts run, so a page
// cannot bend it by replacing globals later. Calls are numbered per document; answers
// carry the document's nonce and are dropped by any other document's script. The
// shell's key stays in this closure: no object a page can reach holds it.
constexpr std::string_view kScriptHead = R"JS((function (label, key) {
  'use strict';
  var webview = window.chrome && window.chrome.webview;
  if (!webview) return;
  var post = webview.postMessage.bind(webview);
  var listen = webview.addEventListener.bind(webview);
  var P = Promise;)JS";
// The shared `call_text` statement goes between the two halves.
constexpr std::string_view kScriptTail = R"JS(
  var random = new Uint8Array(16);
  window.crypto.getRandomValues(random);
  var nonce = '';
  for (var i = 0; i < random.length; i++) nonce += (random[i] + 256).toString(16).slice(1);
  var pending = Object.create(null);
  var next = 1;
  listen('message', function (event) {
    var answer = event.data;
    if (!answer || typeof answer !== 'object' || answer.bridge !== nonce) return;
    var id = answer.id;
    var call = pending[id];
    if (!call) return;
    delete pending[id];
    (answer.ok === true ? call[0] : call[1])(answer.value);
  });
  function bridge_call(command, args) {
    return new P(function (resolve, reject) {
      var body = call_text(command, args, reject);
      if (body === undefined) return;
      var id = next++;
      pending[id] = [resolve, reject];
      try {
        post(id + '\n' + nonce + '\n' + key + '\n' + body);
      } catch (err) {
        delete pending[id];
        reject(String(err && err.message || err));
      }
    });
  }
  Object.defineProperty(window, 'PageBridge', {
    value: Object.freeze({ bridge_call: bridge_call, current_window: Object.freeze({ label: label }) }),
    writable: false, configurable: false, enumerable: false
  });
}))JS";

// Ids count calls of one document; a nonce is 32 lower-case hex digits.
constexpr std::size_t kMaxIdDigits = 15;
constexpr std::size_t kNonceLength = 32;

}  // namespace

std::string bridge_page_script(std::string_view label, std::string_view key) {
  return std::string(kScriptHead) + std::string(kBridgeCallTextScript) + std::string(kScriptTail) +
         "(" + bridge_answer_text(json(std::string(label))) + ", " +
         bridge_answer_text(json(std::string(key))) + ");";
}

std::optional<BridgeMessage> read_bridge_message(std::string_view text, std::string_view key) {
  const std::size_t first = text.find('\n');
  if (first == std::string_view::npos || first == 0 || first > kMaxIdDigits) return std::nullopt;
  BridgeMessage m;
  for (char c : text.substr(0, first)) {
    if (c < '0' || c > '9') return std::nullopt;
    m.id = m.id * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (m.id == 0) return std::nullopt;
  const std::size_t second = text.find('\n', first + 1);
  if (second == std::string_view::npos || second - first - 1 != kNonceLength) return std::nullopt;
  for (char c : text.substr(first + 1, kNonceLength)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  m.nonce = std::string(text.substr(first + 1, kNonceLength));
  const std::size_t third = text.find('\n', second + 1);
  if (third == std::string_view::npos ||
      !bridge_key_matches(text.substr(second + 1, third - second - 1), key))
    return std::nullopt;
  m.call_text = text.substr(third + 1);
  return m;
}

std::string bridge_reply_json(std::uint64_t id, std::string_view nonce, bool ok,
                              const json& value) {
  json answer = json::object();
  answer["bridge"] = std::string(nonce);
  answer["id"] = id;
  answer["ok"] = ok;
  answer["value"] = value;
  return bridge_answer_text(answer);
}

}  // namespace veluna
