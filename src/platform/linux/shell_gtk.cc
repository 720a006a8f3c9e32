// The shell on GTK 3: the application, its event loop and the request path to it.
#include <atomic>
#include <cassert>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <thread>

#include "base/url.h"
#include "platform/linux/gtk_backend.h"
#include "platform/linux/icon_gtk.h"

namespace veluna {

namespace {

// How long the clean-up before an update's exit waits for the event loop.
constexpr auto kCleanupWait = std::chrono::seconds(3);

std::atomic<bool> g_loop_thread_known{false};
std::thread::id g_loop_thread;

}  // namespace

static gboolean run_posted(gpointer data) {
  auto* fn = static_cast<std::function<void()>*>(data);
  (*fn)();
  return G_SOURCE_REMOVE;
}

static void free_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

bool on_event_loop_thread() {
  return g_loop_thread_known.load(std::memory_order_acquire) &&
         std::this_thread::get_id() == g_loop_thread;
}

void post_to_event_loop(std::function<void()> fn) {
  if (on_event_loop_thread()) {
    fn();
    return;
  }
  g_idle_add_full(G_PRIORITY_HIGH_IDLE, run_posted, new std::function<void()>(std::move(fn)),
                  free_posted);
}

Result<AppHandle> shell_build_app(AppBuilder builder, AppContext context) {
  // The building thread is the process's first thread and becomes the event loop's.
  g_loop_thread = std::this_thread::get_id();
  g_loop_thread_known.store(true, std::memory_order_release);
  auto app = std::make_shared<gtk::GtkApp>(std::move(builder), std::move(context));
  if (auto s = app->setup(); !s) return std::move(s).error();
  return AppHandle(app);
}

int shell_run_loop(const AppHandle& app) {
  g_loop_thread = std::this_thread::get_id();
  g_loop_thread_known.store(true, std::memory_order_release);
  return static_cast<gtk::GtkApp&>(*app).run();
}

namespace gtk {

GtkApp::GtkApp(AppBuilder&& builder, AppContext&& context)
    : DesktopApp(std::move(builder), std::move(context)) {}

Status GtkApp::setup() {
  // The second-launch guard comes first and needs no display: a second start hands
  // over and ends even where no display can be opened.
  return setup_plugins([this]() -> Status {
    if (!gtk_init_check(nullptr, nullptr)) return Error{"cannot open the display"};
    if (context_->default_window_icon) gtk_set_default_window_icon(*context_->default_window_icon);
    return {};
  });
}

void GtkApp::exit(int code) {
  post_to_event_loop([this, code] {
    exit_code_ = code;
    notify_exit_once();
    quit_requested_ = true;
    if (running_) gtk_main_quit();
  });
}

void GtkApp::cleanup_before_exit() {
  // The facilities' objects belong to the event-loop thread. The hook comes from a
  // worker while the loop runs on, or is held by a modal folder dialog; the process
  // ends right after, so wait a while only: the lock goes with the process, and the
  // next start clears a receiver socket left behind.
  auto self = std::static_pointer_cast<GtkApp>(handle());
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  post_to_event_loop([self, done] {
    assert(on_event_loop_thread());
    if (!self->cleaned_up_) {
      self->cleaned_up_ = true;
      for (const auto& p : self->plugins()) p->on_cleanup(*self);
    }
    done->set_value();
  });
  (void)finished.wait_for(kCleanupWait);
}

int GtkApp::run() {
  // The set-up hook runs once, on the loop's thread, as the loop starts.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<GtkApp*>(data);
        if (Status s = self->run_setup_hook(); !s) {
          std::string line = "error while running the set-up hook: " + s.error().text + "\n";
          std::fwrite(line.data(), 1, line.size(), stderr);
          std::fflush(stderr);
          self->exit_code_ = 101;
          self->quit_requested_ = true;
          gtk_main_quit();
        }
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  running_ = true;
  if (!quit_requested_) gtk_main();
  running_ = false;
  return exit_code_;
}

void GtkApp::window_destroyed(GtkWebWindow& w) {
  bool last = false;
  auto keep = forget_window(w, last);  // the window object outlives this call
  if (last) {
    quit_requested_ = true;
    if (running_) gtk_main_quit();
  }
  // Freed after the signal handlers of this destroy have run.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>([keep] {}),
                  free_posted);
}

}  // namespace gtk
}  // namespace veluna
