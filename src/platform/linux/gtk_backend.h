// Internal to the GTK 3 + WebKitGTK 4.1 backend.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "config/context.h"
#include "platform/desktop_app.h"
#include "platform/linux/webext/bridge_protocol.h"
#include "platform/shell.h"
#include "platform/window.h"

namespace veluna::gtk {

class GtkWebWindow;

class GtkApp final : public DesktopApp<GtkApp, GtkWebWindow> {
 public:
  GtkApp(AppBuilder&& builder, AppContext&& context);

  void exit(int code) override;
  void cleanup_before_exit() override;

  // Sets the facilities up and opens the display (not before a facility needs it).
  [[nodiscard]] Status setup();
  int run();

  // From the windows, on the event-loop thread.
  void window_destroyed(GtkWebWindow& w);

 private:
  int exit_code_ = 0;
  bool running_ = false;
  bool quit_requested_ = false;
  bool cleaned_up_ = false;  // event loop only
};

class GtkWebWindow final : public Window {
 public:
  // Builds the window hidden with its web view on options.start_url.
  static Result<std::shared_ptr<GtkWebWindow>> create(GtkApp& app, WindowOptions options);
  ~GtkWebWindow() override;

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

  GtkApp& app() const { return *app_; }
  WebKitWebView* view() const { return view_; }
  bool alive() const { return window_ != nullptr; }
  // The top frame is about to navigate to `uri` (a link click seen in the top document).
  void expect_top_navigation(std::string uri);

 private:
  GtkWebWindow(GtkApp& app, WindowOptions options);
  Status build();
  int scale() const;
  // The frame's place and size in logical pixels (event-loop thread, window alive).
  GdkRectangle frame_rectangle() const;

  // Signal handlers.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer);
  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog*, gpointer);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer);
  static void on_destroy(GtkWidget*, gpointer);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer);
  static gboolean on_button(GtkWidget*, GdkEventButton*, gpointer);
  static gboolean on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                            gpointer);
  static void on_frame_count(GObject*, GAsyncResult*, gpointer);

  // Asks the navigation hook once for a top-level address; false: cancelled.
  bool ask_navigation_hook(const std::string& uri);
  bool ask_new_window_hook(const std::string& uri);
  bool take_expected_top_navigation(const std::string& uri);
  // A navigation to an address the engine cannot load in any frame, from a frame not
  // known: decided once the top document tells whether it has frames at all.
  void decide_unloadable(WebKitPolicyDecision* decision, std::string uri, bool user_gesture);
  // The top document is gone, for one at `refused` (may be null): back to the start page.
  void top_document_lost(const char* refused);

  GtkApp* app_;
  WindowOptions options_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  // The top-level address the navigation hook last answered for, and its answer, so a
  // main-frame load is judged once across its response and failure stages.
  std::string judged_uri_;
  bool judged_allowed_ = true;
  // The main frame has started a load that has not committed or failed yet.
  bool main_provisional_ = false;
  // Addresses the top document announced it is about to load, with their time.
  std::deque<std::pair<std::string, gint64>> expected_top_navigations_;
  GdkRectangle last_geometry_{0, 0, 0, 0};
  // The primary button's press on the page while it is held: a drag the page asks for
  // starts from there, however late the request comes.
  struct Press {
    double x_root, y_root;
    guint32 time;
  };
  std::optional<Press> held_press_;
  friend class GtkApp;
};

// The page bridge of a window: its entries in the data of the shell's
// web-process module, before the view exists; then its message handler on the view.
void install_page_bridge(GtkWebWindow& window, GVariantDict* extension_data);
void connect_page_bridge(GtkWebWindow& window);

// The caller's address and call text of a bridge message's parameters, pointing into
// `params`; nothing when they are not the bridge's or lack the shell's `key`.
struct BridgeMessageParts {
  const char* href;
  const char* body;
};
std::optional<BridgeMessageParts> read_bridge_message(GVariant* params, std::string_view key);

// Makes the web processes of `context` load the shell's module, with `data` (a floating
// or owned a{sv}) as its initialization data. Before the context's first view.
[[nodiscard]] Status attach_web_extension(WebKitWebContext* context, GVariant* data);

// The top frame's announcements of its navigations (expect_top_navigation): their entry
// in the data of the shell's web-process module, before the view exists; then the engine
// setting they rely on and their message handler on the view. The isolated world in
// which the shell asks the top document about its frames.
void install_navigation_intents(GtkWebWindow& window, GVariantDict* extension_data);
void enable_navigation_intents(GtkWebWindow& window);
const char* navigation_world_name();

// Sends the downloads that `view` starts to `hook`, called with `window` (which lives
// as long as the view). Event loop only.
void attach_webview_downloads(WebKitWebView* view, Window* window, DownloadHook hook);

// Monitors of the default display, in physical pixels.
std::vector<Monitor> list_monitors();
std::optional<Monitor> monitor_record(GdkMonitor* monitor);

}  // namespace veluna::gtk
