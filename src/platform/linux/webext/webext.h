// The shell's module in the web process: each part installs itself from the
// initialization data that the window's web context carries (a GVariant dictionary,
// a{sv}, with one entry or more per part).
#pragma once

#include <webkit2/webkit-web-extension.h>

// One part of the module, set up in the top frame's main world each time the engine
// makes a new global object there, before any script of the page runs.
struct VelunaWebextPart {
  void (*install)(void* self, WebKitWebPage* page, JSCContext* context);
  void* self;
};

// The page bridge in the top frame (bridge_webext.cc); nothing when the data has no
// window label.
bool veluna_webext_bridge_init(WebKitWebExtension* extension, GVariant* data,
                               VelunaWebextPart* part);
// The top frame's navigations, announced to the view (navigation_webext.cc); nothing
// unless the data asks for it.
bool veluna_webext_navigation_init(WebKitWebExtension* extension, GVariant* data,
                                   VelunaWebextPart* part);

// This API has no other way to the top frame.
WebKitFrame* veluna_webext_top_frame(WebKitWebPage* page);

// Whether `current`, the realm of a native callback, is the document that the top
// frame of `page` shows now (a document back from the page cache included).
bool veluna_webext_is_shown(WebKitWebPage* page, JSCContext* current);
