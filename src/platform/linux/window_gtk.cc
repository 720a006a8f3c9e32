// A GTK window filled by one WebKitGTK web view, with the hooks of WindowOptions.
#include <cassert>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

#include "base/url.h"
#include "platform/folders.h"
#include "platform/linux/gtk_backend.h"

namespace veluna::gtk {

namespace {

Error closed_error() { return Error{"the window is closed"}; }

// The web view's data key for its window, cleared when the window goes.
constexpr const char* kWindowKey = "veluna-window";

}  // namespace

// ---- monitors

std::optional<Monitor> monitor_record(GdkMonitor* monitor) {
  if (!monitor) return std::nullopt;
  int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry, work;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  auto physical = [scale](const GdkRectangle& r) {
    return PhysicalRect{{r.x * scale, r.y * scale},
                        {static_cast<std::uint32_t>(std::max(0, r.width * scale)),
                         static_cast<std::uint32_t>(std::max(0, r.height * scale))}};
  };
  Monitor m;
  const char* model = gdk_monitor_get_model(monitor);
  m.name = model ? model : "";
  m.rect = physical(geometry);
  m.work_area = physical(work);
  m.scale_factor = scale;
  return m;
}

std::vector<Monitor> list_monitors() {
  std::vector<Monitor> out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i)
    if (auto m = monitor_record(gdk_display_get_monitor(display, i))) out.push_back(*m);
  return out;
}

// ---- creation

GtkWebWindow::GtkWebWindow(GtkApp& app, WindowOptions options)
    : app_(&app), options_(std::move(options)) {}

GtkWebWindow::~GtkWebWindow() {
  if (context_) g_object_unref(context_);
}

Result<std::shared_ptr<GtkWebWindow>> GtkWebWindow::create(GtkApp& app, WindowOptions options) {
  std::shared_ptr<GtkWebWindow> w(new GtkWebWindow(app, std::move(options)));
  if (auto s = w->build(); !s) return std::move(s).error();
  return w;
}

Status GtkWebWindow::build() {
  const WindowOptions& o = options_;

  // The web view's data: cookies, storage and cache, kept between runs.
  std::filesystem::path data_folder;
  if (o.data_folder) {
    data_folder = *o.data_folder;
  } else {
    auto folder = shell_data_folder(app_->context().config.identifier);
    if (!folder) return std::move(folder).error();
    data_folder = *folder;
  }
  std::string data_dir = data_folder.string();
  std::string cache_dir = (data_folder / "cache").string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(data);
  std::string cookies = (data_folder / "cookies.sqlite").string();
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data),
                                               cookies.c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  g_object_unref(data);

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  GVariantDict extension_data;
  g_variant_dict_init(&extension_data, nullptr);
  install_page_bridge(*this, &extension_data);
  install_navigation_intents(*this, &extension_data);
  if (auto s = attach_web_extension(context_, g_variant_dict_end(&extension_data)); !s) {
    g_object_unref(ucm);
    return s;
  }
  for (const auto& source : o.main_frame_scripts) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
  }

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                       "user-content-manager", ucm, nullptr));
  g_object_unref(ucm);
  g_object_set_data(G_OBJECT(view_), kWindowKey, this);
  enable_navigation_intents(*this);
  connect_page_bridge(*this);
  // window.open() without a user gesture must still reach the new-window hook.
  webkit_settings_set_javascript_can_open_windows_automatically(webkit_web_view_get_settings(view_),
                                                                TRUE);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), o.title.c_str());
  gtk_window_set_decorated(GTK_WINDOW(window_), o.decorations ? TRUE : FALSE);
  if (o.transparent) {
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_))) {
      gtk_widget_set_visual(window_, rgba);
    }
    gtk_widget_set_app_paintable(window_, TRUE);
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  // Backdrop effects ("mica") have no counterpart here: ignored, as where unsupported.

  int width = static_cast<int>(std::lround(o.inner_size.width));
  int height = static_cast<int>(std::lround(o.inner_size.height));
  gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
  if (o.min_inner_size) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(std::lround(o.min_inner_size->width));
    hints.min_height = static_cast<int>(std::lround(o.min_inner_size->height));
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }

  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
  if (!o.native_drag_drop) gtk_drag_dest_unset(GTK_WIDGET(view_));
  if (o.on_download) attach_webview_downloads(view_, this, o.on_download);

  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(on_script_dialog), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button), this);
  g_signal_connect(view_, "button-release-event", G_CALLBACK(on_button), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);

  gtk_widget_realize(window_);

  if (o.centered) {
    GdkDisplay* display = gtk_widget_get_display(window_);
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0)
      monitor = gdk_display_get_monitor(display, 0);
    if (monitor) {
      GdkRectangle work;
      gdk_monitor_get_workarea(monitor, &work);
      gtk_window_move(GTK_WINDOW(window_), work.x + (work.width - width) / 2,
                      work.y + (work.height - height) / 2);
    }
  }
  if (o.visible) gtk_widget_show(window_);

  if (!o.start_url.empty()) webkit_web_view_load_uri(view_, o.start_url.c_str());
  return {};
}

// ---- requests and queries

int GtkWebWindow::scale() const {
  return window_ ? std::max(1, gtk_widget_get_scale_factor(window_)) : 1;
}

#define ON_LOOP(...) return run_on_event_loop([&]() __VA_ARGS__)

Status GtkWebWindow::show() {
  ON_LOOP(->Status {
    if (!window_) return closed_error();
    gtk_widget_show(window_);
    return {};
  });
}

Status GtkWebWindow::set_focus() {
  ON_LOOP(->Status {
    if (!window_) return closed_error();
    if (gtk_widget_get_visible(window_)) gtk_window_present(GTK_WINDOW(window_));
    gtk_widget_grab_focus(GTK_WIDGET(view_));
    return {};
  });
}

Status GtkWebWindow::unminimize() {
  ON_LOOP(->Status {
    if (!window_) return closed_error();
    gtk_window_deiconify(GTK_WINDOW(window_));
    return {};
  });
}

Status GtkWebWindow::minimize() {
  ON_LOOP(->Status {
    if (!window_) return closed_error();
    gtk_window_iconify(GTK_WINDOW(window_));
    return {};
  });
}

Status GtkWebWindow::maximize() {
  ON_LOOP(->Status {
    if (!window_) return closed_error();
    gtk_window_maximize(GTK_WINDOW(window_));
    return {};
  });
}

Status GtkWebWindow::unmaximize() {
  ON_LOOP(->Status {
    if (!window_) return closed_error();
    gtk_window_unmaximize(GTK_WINDOW(window_));
    return {};
  });
}

Status GtkWebWindow::toggle_maximize() {
  ON_LOOP(->Status {
    if (!window_) return closed_error();
    if (gtk_window_is_maximized(GTK_WINDOW(window_)))
      gtk_window_unmaximize(GTK_WINDOW(window_));
    else
      gtk_window_maximize(GTK_WINDOW(window_));
    return {};
  });
}

Status GtkWebWindow::close() {
  ON_LOOP(->Status {
    if (!window_) return closed_error();
    gtk_window_close(GTK_WINDOW(window_));
    return {};
  });
}

Status GtkWebWindow::start_dragging() {
  ON_LOOP(->Status {
    if (!window_) return closed_error();
    GdkDisplay* display = gtk_widget_get_display(window_);
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return Error{"no pointer to drag with"};
    // The page asks after its own mousedown; whatever the pointer moved meanwhile still
    // counts when the drag starts from the press.
    // A press starts one drag at most (the window manager keeps the release to itself).
    if (const auto press = std::exchange(held_press_, std::nullopt)) {
      gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, static_cast<int>(press->x_root),
                                 static_cast<int>(press->y_root), press->time);
      return {};
    }
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, GDK_CURRENT_TIME);
    return {};
  });
}

Status GtkWebWindow::set_size(PhysicalSize inner) {
  ON_LOOP(->Status {
    if (!window_) return closed_error();
    int s = scale();
    gtk_window_resize(GTK_WINDOW(window_), std::max<int>(1, static_cast<int>(inner.width) / s),
                      std::max<int>(1, static_cast<int>(inner.height) / s));
    // A window that is not on screen gets no configure event until it is mapped, and
    // then the size comes with the window manager's placing. It has the size at once
    // (the queries answer it), so it is reported at once, as a shown window's would be.
    if (!gtk_widget_get_mapped(window_)) app_->window_event(*this, WindowEvent::Kind::Resized);
    return {};
  });
}

Status GtkWebWindow::set_position(PhysicalPosition frame) {
  ON_LOOP(->Status {
    if (!window_) return closed_error();
    int s = scale();
    gtk_window_move(GTK_WINDOW(window_), frame.x / s, frame.y / s);
    // Likewise the place of a window that is not on screen: reported at once, so that the
    // program's own moves (the keep-on-screen correction) are told apart from the window
    // manager's placing when the window is shown.
    if (!gtk_widget_get_mapped(window_)) app_->window_event(*this, WindowEvent::Kind::Moved);
    return {};
  });
}

Result<bool> GtkWebWindow::is_maximized() const {
  ON_LOOP(->Result<bool> {
    if (!window_) return closed_error();
    return gtk_window_is_maximized(GTK_WINDOW(window_)) != FALSE;
  });
}

Result<bool> GtkWebWindow::is_minimized() const {
  ON_LOOP(->Result<bool> {
    if (!window_) return closed_error();
    GdkWindow* gdk = gtk_widget_get_window(window_);
    return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
  });
}

Result<bool> GtkWebWindow::is_visible() const {
  ON_LOOP(->Result<bool> {
    if (!window_) return closed_error();
    return gtk_widget_get_visible(window_) != FALSE;
  });
}

Result<bool> GtkWebWindow::is_decorated() const {
  ON_LOOP(->Result<bool> {
    if (!window_) return closed_error();
    return gtk_window_get_decorated(GTK_WINDOW(window_)) != FALSE;
  });
}

GdkRectangle GtkWebWindow::frame_rectangle() const {
  assert(on_event_loop_thread());
  GdkRectangle frame{};
  GdkWindow* gdk = gtk_widget_get_window(window_);
  if (gdk && gtk_widget_get_mapped(window_)) {
    gdk_window_get_frame_extents(gdk, &frame);
  } else {
    // Not on screen yet: the frame is the window the system has not decorated.
    gtk_window_get_position(GTK_WINDOW(window_), &frame.x, &frame.y);
    gtk_window_get_size(GTK_WINDOW(window_), &frame.width, &frame.height);
  }
  return frame;
}

Result<PhysicalPosition> GtkWebWindow::outer_position() const {
  ON_LOOP(->Result<PhysicalPosition> {
    if (!window_) return closed_error();
    const int s = scale();
    const GdkRectangle frame = frame_rectangle();
    return PhysicalPosition{frame.x * s, frame.y * s};
  });
}

Result<PhysicalSize> GtkWebWindow::outer_size() const {
  ON_LOOP(->Result<PhysicalSize> {
    if (!window_) return closed_error();
    const int s = scale();
    const GdkRectangle frame = frame_rectangle();
    return PhysicalSize{static_cast<std::uint32_t>(std::max(0, frame.width * s)),
                        static_cast<std::uint32_t>(std::max(0, frame.height * s))};
  });
}

Result<PhysicalSize> GtkWebWindow::inner_size() const {
  ON_LOOP(->Result<PhysicalSize> {
    if (!window_) return closed_error();
    int s = scale();
    int w = 0, h = 0;
    gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
    return PhysicalSize{static_cast<std::uint32_t>(std::max(0, w * s)),
                        static_cast<std::uint32_t>(std::max(0, h * s))};
  });
}

Result<double> GtkWebWindow::scale_factor() const {
  ON_LOOP(->Result<double> {
    if (!window_) return closed_error();
    return static_cast<double>(scale());
  });
}

Result<std::optional<Monitor>> GtkWebWindow::current_monitor() const {
  ON_LOOP(->Result<std::optional<Monitor>> {
    if (!window_) return closed_error();
    // The monitor under the frame's centre, in the logical pixels GDK works in.
    const GdkRectangle frame = frame_rectangle();
    GdkDisplay* display = gtk_widget_get_display(window_);
    return monitor_record(gdk_display_get_monitor_at_point(
        display, frame.x + std::max(0, frame.width) / 2, frame.y + std::max(0, frame.height) / 2));
  });
}

Result<std::optional<Monitor>> GtkWebWindow::primary_monitor() const {
  ON_LOOP(->Result<std::optional<Monitor>> {
    if (!window_) return closed_error();
    return monitor_record(gdk_display_get_primary_monitor(gtk_widget_get_display(window_)));
  });
}

Result<std::vector<Monitor>> GtkWebWindow::available_monitors() const {
  ON_LOOP(->Result<std::vector<Monitor>> {
    if (!window_) return closed_error();
    return list_monitors();
  });
}

Status GtkWebWindow::webview_load_url(std::string_view url) {
  std::string text(url);
  ON_LOOP(->Status {
    if (!window_) return closed_error();
    // Always the top frame's: decided before the engine starts it.
    expect_top_navigation(text);
    webkit_web_view_load_uri(view_, text.c_str());
    return {};
  });
}

Status GtkWebWindow::webview_eval_script(std::string_view script) {
  std::string text(script);
  ON_LOOP(->Status {
    if (!window_) return closed_error();
    webkit_web_view_evaluate_javascript(view_, text.c_str(), static_cast<gssize>(text.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
    return {};
  });
}

#undef ON_LOOP

// ---- navigation
//
// WebKitGTK reports subframe loads exactly like top-level ones at the navigation-action
// stage. A refusal there leaves the current document, its script state and its requests
// untouched; any later one comes after the engine has stopped them. So the navigation
// hook is asked at the action stage whenever the top frame is known: the top document
// announced the address (navigation_gtk.cc), the shell loads it itself, or it is a
// server redirect of the main frame's load. An address that the engine cannot load in
// any frame is never let through at the action stage. Later checks catch what is left:
// the main frame's response, a main-frame load that fails before any response (no
// network), and a commit without a response (about:blank). Subframes load as the
// engine decides.

namespace {
constexpr gint64 kIntentLifetimeUs = 2 * G_USEC_PER_SEC;
constexpr std::size_t kMaxIntents = 16;

std::string uri_of(WebKitURIRequest* request) {
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

// Schemes whose addresses the engine can show as a document.
bool engine_loads(const std::string& uri) {
  const char* scheme = g_uri_peek_scheme(uri.c_str());
  if (!scheme) return true;  // not an address: the engine decides
  for (const char* loadable : {"http", "https", "data", "about", "blob", "file"}) {
    if (std::strcmp(scheme, loadable) == 0) return true;
  }
  return false;
}

struct HeldDecision {
  WebKitPolicyDecision* decision;
  std::string uri;
  bool user_gesture;
  ~HeldDecision() { g_object_unref(decision); }
};
}  // namespace

void GtkWebWindow::expect_top_navigation(std::string uri) {
  gint64 now = g_get_monotonic_time();
  while (!expected_top_navigations_.empty() &&
         (expected_top_navigations_.size() >= kMaxIntents ||
          now - expected_top_navigations_.front().second > kIntentLifetimeUs)) {
    expected_top_navigations_.pop_front();
  }
  expected_top_navigations_.emplace_back(std::move(uri), now);
}

bool GtkWebWindow::take_expected_top_navigation(const std::string& uri) {
  // One navigation may be announced more than once (its click and its `navigate` event):
  // all of them go, so that none is left to pass a frame's load of the same address as
  // the top's.
  const gint64 now = g_get_monotonic_time();
  bool found = false;
  std::erase_if(expected_top_navigations_, [&](const auto& expected) {
    const bool match = expected.first == uri && now - expected.second <= kIntentLifetimeUs;
    found = found || match;
    return match;
  });
  return found;
}

bool GtkWebWindow::ask_navigation_hook(const std::string& uri) {
  if (uri == judged_uri_) return judged_allowed_;
  bool allowed = true;
  if (options_.on_navigation) {
    // An address the parser cannot read reaches no hook and goes on.
    if (auto url = parse_url(uri)) allowed = options_.on_navigation(*url);
  }
  judged_uri_ = uri;
  judged_allowed_ = allowed;
  return allowed;
}

bool GtkWebWindow::ask_new_window_hook(const std::string& uri) {
  auto url = parse_url(uri);
  if (!url) return false;  // unreadable: refused without asking
  if (options_.on_new_window) {
    (void)options_.on_new_window(*url, WindowFeatures{});
  }
  // Never a second window, whatever the answer.
  return false;
}

void GtkWebWindow::decide_unloadable(WebKitPolicyDecision* decision, std::string uri,
                                     bool user_gesture) {
  // A top document without frames started it itself. With frames, one of them may have:
  // only a navigation the user started is taken as the top's (a frame's mailto: link
  // then reaches the system, as in a browser); the rest is dropped.
  auto* held = new HeldDecision{WEBKIT_POLICY_DECISION(g_object_ref(decision)), std::move(uri),
                                user_gesture};
  webkit_web_view_evaluate_javascript(view_, "window.length", -1, navigation_world_name(), nullptr,
                                      nullptr, on_frame_count, held);
}

void GtkWebWindow::on_frame_count(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<HeldDecision> held(static_cast<HeldDecision*>(data));
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  const bool frameless = value && jsc_value_is_number(value) && jsc_value_to_int32(value) == 0;
  if (value) g_object_unref(value);
  g_clear_error(&error);
  auto* self = static_cast<GtkWebWindow*>(g_object_get_data(source, kWindowKey));
  bool allowed = false;
  if (self && self->alive() && (frameless || held->user_gesture)) {
    self->judged_uri_.clear();
    allowed = self->ask_navigation_hook(held->uri);
  }
  if (allowed)
    webkit_policy_decision_use(held->decision);
  else
    webkit_policy_decision_ignore(held->decision);
}

void GtkWebWindow::top_document_lost(const char* refused) {
  // The start page itself refused would only come back here.
  if (options_.start_url.empty() || (refused && options_.start_url == refused)) return;
  expect_top_navigation(options_.start_url);
  webkit_web_view_load_uri(view_, options_.start_url.c_str());
}

gboolean GtkWebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      self->ask_new_window_hook(uri_of(webkit_navigation_action_get_request(action)));
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
      std::string uri = uri_of(webkit_response_policy_decision_get_request(response));
      if (self->ask_navigation_hook(uri)) return FALSE;
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      std::string uri = uri_of(webkit_navigation_action_get_request(action));
      // While the main frame loads, the old document's loads are stopped: a server
      // redirect then is the main frame's own.
      const bool top = self->take_expected_top_navigation(uri) ||
                       (webkit_navigation_action_is_redirect(action) && self->main_provisional_);
      if (top) {
        self->judged_uri_.clear();  // a new navigation, even to the address judged last
        if (self->ask_navigation_hook(uri)) return FALSE;
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      if (!engine_loads(uri)) {
        self->decide_unloadable(decision, std::move(uri),
                                webkit_navigation_action_is_user_gesture(action));
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

GtkWidget* GtkWebWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  self->ask_new_window_hook(uri_of(webkit_navigation_action_get_request(action)));
  return nullptr;
}

void GtkWebWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  if (event == WEBKIT_LOAD_STARTED) {
    self->judged_uri_.clear();
    self->judged_allowed_ = true;
    self->main_provisional_ = true;
  } else if (event == WEBKIT_LOAD_COMMITTED) {
    self->main_provisional_ = false;
    // A document without a response (about:blank, a page from the back-forward cache).
    const char* uri = webkit_web_view_get_uri(view);
    if (self->judged_uri_.empty() && uri && !self->ask_navigation_hook(uri)) {
      self->top_document_lost(uri);
    }
  } else if (event == WEBKIT_LOAD_FINISHED) {
    self->main_provisional_ = false;
  }
}

gboolean GtkWebWindow::on_load_failed(WebKitWebView* view, WebKitLoadEvent event,
                                      gchar* failing_uri, GError* error, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  self->main_provisional_ = false;
  // Our own refusal at the response stage ends as an interrupted load: stay silent.
  if (error &&
      ((error->domain == WEBKIT_POLICY_ERROR &&
        error->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
       (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED))) {
    return TRUE;
  }
  if (!failing_uri) return FALSE;
  if (self->ask_navigation_hook(failing_uri)) return FALSE;
  // Refused: no error page. Failed after its commit, the load has left an empty document
  // where the page was (a server redirect the engine would not follow).
  if (event == WEBKIT_LOAD_COMMITTED) self->top_document_lost(webkit_web_view_get_uri(view));
  return TRUE;
}

gboolean GtkWebWindow::on_web_process_terminated(WebKitWebView*,
                                                 WebKitWebProcessTerminationReason reason,
                                                 gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API && self->alive())
    self->top_document_lost(nullptr);
  return FALSE;
}

gboolean GtkWebWindow::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
  // alert() shows nothing; confirm() shows nothing and answers "no". prompt() and
  // leaving-page questions keep the engine's own dialog.
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      return TRUE;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
      return TRUE;
    default:
      return FALSE;
  }
}

// ---- window events

gboolean GtkWebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  self->app_->window_closing(*self);
  return FALSE;  // go on and destroy
}

void GtkWebWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  if (self->view_) g_object_set_data(G_OBJECT(self->view_), kWindowKey, nullptr);
  self->window_ = nullptr;
  self->view_ = nullptr;
  self->app_->window_destroyed(*self);
}

gboolean GtkWebWindow::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  GdkRectangle now{event->x, event->y, event->width, event->height};
  GdkRectangle before = self->last_geometry_;
  self->last_geometry_ = now;
  if (now.x != before.x || now.y != before.y)
    self->app_->window_event(*self, WindowEvent::Kind::Moved);
  if (now.width != before.width || now.height != before.height) {
    self->app_->window_event(*self, WindowEvent::Kind::Resized);
  }
  return FALSE;
}

gboolean GtkWebWindow::on_window_state(GtkWidget*, GdkEventWindowState*, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  self->app_->window_event(*self, WindowEvent::Kind::StateChanged);
  return FALSE;
}

gboolean GtkWebWindow::on_button(GtkWidget*, GdkEventButton* event, gpointer data) {
  assert(on_event_loop_thread());
  auto* self = static_cast<GtkWebWindow*>(data);
  if (event->button != GDK_BUTTON_PRIMARY) return FALSE;
  if (event->type == GDK_BUTTON_PRESS) {
    self->held_press_ = Press{event->x_root, event->y_root, event->time};
  } else if (event->type == GDK_BUTTON_RELEASE) {
    self->held_press_.reset();
  }
  return FALSE;  // the page still gets the event
}

gboolean GtkWebWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  self->app_->window_event(*self, WindowEvent::Kind::Focused);
  return FALSE;
}

}  // namespace veluna::gtk
