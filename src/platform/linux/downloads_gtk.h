// Downloads of a WebKitGTK web view, reported to the window's download hook.
#pragma once

#include <webkit2/webkit2.h>

#include "platform/window.h"

namespace veluna::gtk {

// Sends the downloads that `view` starts to `hook`, called with `window` (which must
// live as long as the view). Every download, hooked or not, gets a file name that
// stays inside its folder and never replaces an existing file: WebKitGTK deletes an
// existing file at the destination when a download fails over it. Event loop only.
void attach_download_hook(WebKitWebView* view, Window* window, DownloadHook hook);

}  // namespace veluna::gtk
