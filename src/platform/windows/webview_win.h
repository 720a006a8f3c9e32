// The web view of a Win32 window, on the engine found by load_webview_loader().
#pragma once

#include <windows.h>

#include <memory>
#include <string_view>

#include "platform/window.h"

namespace veluna::win {

class WinApp;

class WinWebView {
 public:
  // Starts the engine for `parent` (a window of the event-loop thread). Creation goes
  // on asynchronously on that thread's message loop; an engine failure then ends the
  // start with the start-up failure text and exit code 101. Later, the page loads again
  // after the engine's render process has gone, and the engine is made again after its
  // browser process has; only where that fails does the run end the same way, the
  // windows' state saved first.
  [[nodiscard]] static Result<std::unique_ptr<WinWebView>> start(WinApp& app, HWND parent,
                                                                 const WindowOptions& options);
  ~WinWebView();  // closes the engine's view and releases every object of it

  // Where the view lies in the parent's client area (client coordinates); all of it
  // until this is called.
  void place(RECT bounds);
  // Gives the page the keyboard focus: the engine's windows take it only when asked.
  void focus();
  // The parent window moved: the engine places its pop-ups by it.
  void parent_moved();
  [[nodiscard]] Status navigate(std::string_view url);
  // Runs a script in the top document without waiting for its result.
  [[nodiscard]] Status execute_script(std::string_view script);

  struct State;

 private:
  explicit WinWebView(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace veluna::win
