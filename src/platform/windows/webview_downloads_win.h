// The downloads of the engine's web view, reported to its window's download hook.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "platform/window.h"
#include "platform/windows/webview2_abi.h"

namespace veluna::win {

class WinApp;

class WebViewDownloads {
 public:
  // Watches the downloads of `view` (on the event-loop thread) for the window labelled
  // `label`. Null with the engine's error in `error` when the engine refuses.
  static std::unique_ptr<WebViewDownloads> attach(WinApp& app, wv2::ICoreWebView2* view,
                                                  std::string label, DownloadHook hook,
                                                  HRESULT& error);
  // Stops watching: what the engine reports afterwards about running downloads is dropped.
  ~WebViewDownloads();

  struct State;

 private:
  explicit WebViewDownloads(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace veluna::win
