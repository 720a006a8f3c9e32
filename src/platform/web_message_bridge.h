// The page bridge over an engine's web messages (`window.chrome.webview`, the Windows
// web view's): the page script that defines `window.PageBridge` in the top document,
// and the two message forms. Plain text, so its tests run on every system.
//
// A call goes up as one string: "<id>\n<nonce>\n<key>\n<call text>", where the nonce is
// drawn by the script afresh in every document, the key is the shell's bridge key and
// the call text is the bridge's JSON call.
// The answer comes down as a JSON object {"bridge": nonce, "id": id, "ok": bool,
// "value": value}; the script settles only its own document's calls, so an answer
// meant for a document that has gone settles nothing in the next one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace veluna {

// The script, for the window labelled `label`, carrying the shell's bridge `key`; it
// runs before the page's own scripts.
std::string bridge_page_script(std::string_view label, std::string_view key);

struct BridgeMessage {
  std::uint64_t id = 0;
  std::string nonce;
  std::string_view call_text;  // within the message's text
};

// The parts of a call message, or nothing when the text is not one (no call to answer):
// a message without the right `key` is none.
std::optional<BridgeMessage> read_bridge_message(std::string_view text, std::string_view key);
// The parts point into `text`, which must outlive them: a temporary string would leave
// them dangling at the end of the call's statement.
std::optional<BridgeMessage> read_bridge_message(std::string&& text, std::string_view key) = delete;

// The answer to call `id` of the document with `nonce`, as posted to the page.
std::string bridge_reply_json(std::uint64_t id, std::string_view nonce, bool ok,
                              const nlohmann::json& value);

}  // namespace veluna
