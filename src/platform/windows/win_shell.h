// Internal to the Win32 shell: the application, its windows and the web engine's
// loader.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config/context.h"
#include "platform/desktop_app.h"
#include "platform/shell.h"
#include "platform/window.h"
#include "platform/windows/webview_win.h"

namespace veluna::win {

class WinWindow;

// WebView2Loader.dll, loaded from the program's own folder, with a runtime found.
struct WebViewLoader {
  HMODULE module = nullptr;
  std::wstring runtime_version;
};

// Loads the loader from beside the executable (never through the search path) and
// asks it for an installed runtime. Errors: the display text of the failure.
[[nodiscard]] Result<WebViewLoader> load_webview_loader();

class WinApp final : public DesktopApp<WinApp, WinWindow> {
 public:
  WinApp(AppBuilder&& builder, AppContext&& context);

  void exit(int code) override;
  void cleanup_before_exit() override;

  [[nodiscard]] Status setup() { return setup_plugins(); }
  int run();

  void set_loader(WebViewLoader loader) { loader_ = std::move(loader); }
  const WebViewLoader& loader() const { return loader_; }
  // A start-up failure found after set-up (the engine's creation): the failure text
  // on the standard error stream, and the loop ends with 101.
  void fail_start(const std::string& text);
  // The same failure after the start, when the engine could not be made again: the
  // windows' state is saved as at a normal end first.
  void fail_after_start(const std::string& text);
  HICON icon() const { return icon_; }

  // From the windows, on the event-loop thread.
  void window_destroyed(WinWindow& w);
  // The user's session ends: every window is as if asked to close, then the exit event.
  void session_ending();

 private:
  void quit(int code);

  WebViewLoader loader_;
  HICON icon_ = nullptr;
  int exit_code_ = 0;
  bool running_ = false;
  bool quit_requested_ = false;
  bool cleaned_up_ = false;
};

class WinWindow final : public Window, public std::enable_shared_from_this<WinWindow> {
 public:
  // Builds the window hidden, centred on the primary monitor's work area.
  static Result<std::shared_ptr<WinWindow>> create(WinApp& app, WindowOptions options);
  ~WinWindow() override;

  const std::string& label() const override { return options_.label; }
  Status show() override;
  Status set_focus() override;
  Status unminimize() override;
  Status minimize() override;
  Status maximize() override;
  Status unmaximize() override;
  Status toggle_maximize() override;
  Status close() override;
  Status start_dragging() override;
  Status set_size(PhysicalSize inner) override;
  Status set_position(PhysicalPosition frame) override;
  Result<bool> is_maximized() const override;
  Result<bool> is_minimized() const override;
  Result<bool> is_visible() const override;
  Result<bool> is_decorated() const override;
  Result<PhysicalPosition> outer_position() const override;
  Result<PhysicalSize> outer_size() const override;
  Result<PhysicalSize> inner_size() const override;
  Result<double> scale_factor() const override;
  Result<std::optional<Monitor>> current_monitor() const override;
  Result<std::optional<Monitor>> primary_monitor() const override;
  Result<std::vector<Monitor>> available_monitors() const override;
  Status webview_load_url(std::string_view url) override;
  Status webview_eval_script(std::string_view script) override;

  HWND hwnd() const { return hwnd_; }
  bool alive() const { return hwnd_ != nullptr; }

 private:
  WinWindow(WinApp& app, WindowOptions options);
  Status build();
  static LRESULT CALLBACK window_proc(HWND, UINT, WPARAM, LPARAM);
  LRESULT handle(UINT msg, WPARAM wparam, LPARAM lparam);
  // Where the web view lies in the client area.
  RECT view_rect() const;
  // Runs `fn` on the event-loop thread against a live window; "window closed" after.
  template <class F>
  auto on_window(F&& fn) const -> decltype(fn());

  WinApp* app_;
  WindowOptions options_;
  HWND hwnd_ = nullptr;
  std::unique_ptr<WinWebView> webview_;
  // Maximized while hidden: shown maximized by show().
  bool maximize_on_show_ = false;
  bool last_maximized_ = false;
  bool last_minimized_ = false;
};

// Monitors of the desktop, in physical pixels.
std::vector<Monitor> list_monitors();
std::optional<Monitor> monitor_record(HMONITOR monitor);

}  // namespace veluna::win
