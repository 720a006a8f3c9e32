// The shell's module in the web process: each part installs itself from the
// initialization data that the window's web context carries (a GVariant dictionary,
// a{sv}, with one entry or more per part).
#pragma once

#include <webkit2/webkit-web-extension.h>

// The page bridge in the top frame (bridge_webext.cc).
void veluna_webext_bridge_init(WebKitWebExtension* extension, GVariant* data);
