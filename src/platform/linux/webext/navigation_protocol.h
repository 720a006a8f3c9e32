// What the navigation watcher's two halves, in the web process and in the shell, agree on.
// Plain constants: both sides include this (their WebKit headers cannot meet).
#pragma once

namespace veluna::navigation_protocol {

// The message from the top frame to its view, sent without waiting for an answer:
// parameter (s), the address the top document is about to load.
inline constexpr const char* kMessageName = "veluna-navigation";
// A boolean entry of the module's initialization data; when true the module watches the
// top frame's navigations.
inline constexpr const char* kWatchKey = "navigation-watch";
// The longest address sent, in bytes.
inline constexpr unsigned long kMaxAddressBytes = 4ul << 20;

}  // namespace veluna::navigation_protocol
