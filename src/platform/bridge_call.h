// The page bridge's call text as both shells read it: a JSON object
// {"command": name, "args": value} or {"command": name, "bytes": true}, at most
// kMaxBridgeCallBytes long, and the texts a page's promise is rejected with when the
// text cannot be a call. How a call travels between page and shell is each shell's.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/result.h"

namespace veluna {

struct PageCommand;  // platform/shell.h

// The longest call text accepted from a page, in bytes.
inline constexpr std::size_t kMaxBridgeCallBytes = 4u << 20;

// The page side's part that both bridge scripts share: a statement defining
// `call_text(command, args, reject)`, which gives a call's text, or rejects the call
// through `reject` and gives undefined when the arguments cannot be written as JSON.
// It takes the built-ins it needs where it stands, so it belongs before any page
// script runs.
inline constexpr std::string_view kBridgeCallTextScript = R"JS(
  var call_text = (function (stringify, isView, AB, S) {
    return function (command, args, reject) {
      try {
        if (args instanceof AB || isView(args)) return stringify({ command: command, bytes: true });
        return stringify({ command: command, args: args === undefined ? {} : args });
      } catch (err) {
        reject(S(err && err.message || err));
      }
    };
  })(JSON.stringify, ArrayBuffer.isView, ArrayBuffer, String);
)JS";

// Refusals of the bridge itself, before any access check.
inline constexpr const char* kBridgeTooLarge = "the bridge message is too large";
inline constexpr const char* kBridgeNotJson = "the bridge message is not valid JSON";
inline constexpr const char* kBridgeNoCommand = "the bridge message names no command";
inline constexpr const char* kBridgeMalformed = "the bridge message is malformed";
inline constexpr const char* kBridgeWindowClosed = "the window is closed";
inline constexpr const char* kBridgePageReplaced = "the page has been replaced";

// The command's name, arguments and bytes flag from a call text; the caller adds the
// origin, the labels and the application. A text that is too long, not a JSON object
// or without a command name gives its refusal text. Arguments that are absent are an
// empty object; a bytes payload carries no arguments.
[[nodiscard]] Result<PageCommand> read_bridge_call(std::string_view text);

// Whether the caller's address has the origin (scheme, host, port) of the address the
// view shows: a call from a document that the view has left, or from another frame's
// origin, is refused as not granted. Either address unreadable: no.
bool caller_is_shown_document(std::string_view caller, std::string_view shown);

// Whether a call carries the shell's bridge key. Takes the same time for every wrong
// key of the key's length, so a page cannot guess the key a character at a time.
bool bridge_key_matches(std::string_view given, std::string_view key);

// The JSON text of an answer's value; invalid UTF-8 in strings is replaced, never
// refused.
std::string bridge_answer_text(const nlohmann::json& value);

}  // namespace veluna
