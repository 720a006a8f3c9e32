// What the page bridge's two halves, in the web process and in the shell, agree on.
// Plain constants: both sides include this (their WebKit headers cannot meet).
#pragma once

#include <cstddef>

#include "platform/bridge_call.h"

namespace veluna::bridge_protocol {

// The message from the top frame to its view: parameters (sss), the shell's bridge key,
// the frame's address as the engine has it and the call's JSON text. The reply: (bs), whether the
// call succeeded and the JSON text of its value or of its refusal.
inline constexpr const char* kMessageName = "veluna-bridge";
// The window's label, a string entry of the module's initialization data; without it
// the module installs no bridge.
inline constexpr const char* kLabelKey = "bridge-label";
// The shell's bridge key, a string entry of the same data; without it, no bridge.
inline constexpr const char* kKeyKey = "bridge-key";
// The longest call text accepted from a page, in bytes: the same for both halves.
inline constexpr std::size_t kMaxMessageBytes = kMaxBridgeCallBytes;

}  // namespace veluna::bridge_protocol
