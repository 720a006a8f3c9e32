/*
 * Turns a page's call text into a PageCommand, checks bridge keys, compares a caller's origin with
 * the shown address, and writes answer values as JSON text. The functions share no state and each
 * stands alone.
 */
#include "platform/bridge_call.h"

#include <nlohmann/json.hpp>

#include "base/url.h"
#include "platform/shell.h"

namespace veluna {

using nlohmann::json;

Result<PageCommand> read_bridge_call(std::string_view text) {
  if (text.size() > kMaxBridgeCallBytes) return Error{kBridgeTooLarge};
  // With exceptions off, bad JSON gives a discarded value instead of throwing; the size check
  // above runs first.
  json message = json::parse(text, nullptr, false);
  if (message.is_discarded() || !message.is_object()) return Error{kBridgeNotJson};
  auto command = message.find("command");
  if (command == message.end() || !command->is_string()) return Error{kBridgeNoCommand};

  PageCommand call;
  call.name = command->get<std::string>();
  // A true bytes flag wins over any args, so {"bytes": true, "args": 1} gives empty args.
  if (auto bytes = message.find("bytes");
      bytes != message.end() && bytes->is_boolean() && bytes->get<bool>()) {
    call.bytes_payload = true;
    call.args = json::object();
  } else if (auto args = message.find("args"); args != message.end()) {
    call.args = std::move(*args);
  }
  return call;
}

bool bridge_key_matches(std::string_view given, std::string_view key) {
  if (key.empty() || given.size() != key.size()) return false;
  // Differences are ORed together with no early exit, so the loop always runs key.size() times.
  unsigned char differ = 0;
  for (std::size_t i = 0; i < key.size(); ++i)
    differ |= static_cast<unsigned char>(given[i] ^ key[i]);
  return differ == 0;
}

bool caller_is_shown_document(std::string_view caller, std::string_view shown) {
  auto a = parse_url(caller);
  auto b = parse_url(shown);
  return a && b && a->scheme == b->scheme && a->host == b->host &&
         a->effective_port() == b->effective_port();
}

std::string bridge_answer_text(const json& value) {
  // Compact output; the replace handler puts U+FFFD for invalid UTF-8 instead of throwing.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace veluna
