// The shell on Win32: the application, its message loop and the request path to it.
//
// Requests from other threads reach the loop through a message-only window of the
// loop's thread rather than thread messages: the modal loops of a window move, a
// menu or a dialog dispatch window messages but drop thread messages.
#include <windows.h>
// After windows.h:
#include <objbase.h>

#include <atomic>
#include <cassert>
#include <chrono>
#include <cstdio>
#include <deque>
#include <future>
#include <mutex>

#include "base/url.h"
#include "config/access.h"
#include "platform/windows/win_shell.h"
#include "platform/windows/win_text.h"

namespace veluna {

namespace {

// How long the clean-up before an update's exit waits for the event loop.
constexpr auto kCleanupWait = std::chrono::seconds(3);
constexpr UINT kRunPosted = WM_APP + 1;
constexpr wchar_t kPosterClass[] = L"VelunaEventLoop";

std::atomic<bool> g_loop_thread_known{false};
std::atomic<DWORD> g_loop_thread{0};

// Work queued for the loop, and the window that wakes it. Work posted before the loop
// has its window waits in the queue until then.
std::mutex g_queue_mutex;
std::deque<std::function<void()>> g_queue;
HWND g_poster = nullptr;  // guarded by g_queue_mutex
bool g_wake_pending = false;

void wake_locked() {
  if (g_poster && !g_wake_pending) g_wake_pending = PostMessageW(g_poster, kRunPosted, 0, 0) != 0;
}

void run_queued() {
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(g_queue_mutex);
      if (g_queue.empty()) {
        g_wake_pending = false;
        return;
      }
      fn = std::move(g_queue.front());
      g_queue.pop_front();
    }
    fn();
  }
}

LRESULT CALLBACK poster_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == kRunPosted) {
    run_queued();
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

Status create_poster() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = poster_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kPosterClass;
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return Error{"the event loop could not be created: " + win::last_error_text()};
  HWND hwnd = CreateWindowExW(0, kPosterClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  if (!hwnd) return Error{"the event loop could not be created: " + win::last_error_text()};
  std::lock_guard lock(g_queue_mutex);
  g_poster = hwnd;
  if (!g_queue.empty()) wake_locked();
  return {};
}

void mark_loop_thread() {
  g_loop_thread.store(GetCurrentThreadId(), std::memory_order_relaxed);
  g_loop_thread_known.store(true, std::memory_order_release);
}

}  // namespace

bool on_event_loop_thread() {
  return g_loop_thread_known.load(std::memory_order_acquire) &&
         GetCurrentThreadId() == g_loop_thread.load(std::memory_order_relaxed);
}

void post_to_event_loop(std::function<void()> fn) {
  if (on_event_loop_thread()) {
    fn();
    return;
  }
  std::lock_guard lock(g_queue_mutex);
  g_queue.push_back(std::move(fn));
  wake_locked();
}

Result<AppHandle> shell_build_app(AppBuilder builder, AppContext context) {
  // The building thread is the process's first thread and becomes the event loop's.
  mark_loop_thread();
  // The web engine and the shell's dialogs want a single-threaded apartment here.
  if (HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
      FAILED(hr)) {
    return Error{"COM could not start on the event-loop thread: " +
                 win::os_error_text(static_cast<std::uint32_t>(hr))};
  }
  if (auto s = create_poster(); !s) return std::move(s).error();
  auto app = std::make_shared<win::WinApp>(std::move(builder), std::move(context));
  // Facilities first: a second start hands over and ends here, engine or not.
  if (auto s = app->setup(); !s) return std::move(s).error();
  auto loader = win::load_webview_loader();
  if (!loader) return std::move(loader).error();
  app->set_loader(std::move(loader).value());
  return AppHandle(app);
}

int shell_run_loop(const AppHandle& app) {
  mark_loop_thread();
  return static_cast<win::WinApp&>(*app).run();
}

namespace win {

WinApp::WinApp(AppBuilder&& builder, AppContext&& context)
    : DesktopApp(std::move(builder), std::move(context)) {
  // The executable's icon group; LoadImageW picks the size for each use.
  icon_ = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(32512),
                                        IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
}

void WinApp::quit(int code) {
  exit_code_ = code;
  quit_requested_ = true;
  if (running_) PostQuitMessage(code);
}

namespace {
void write_start_failure(const std::string& text) {
  std::string line = "VELUNA desktop could not start: " + text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}
}  // namespace

void WinApp::fail_start(const std::string& text) {
  write_start_failure(text);
  // Nothing of a run that never started is saved.
  exit_notified_ = true;
  quit(101);
}

void WinApp::fail_after_start(const std::string& text) {
  write_start_failure(text);
  notify_exit_once();
  quit(101);
}

void WinApp::exit(int code) {
  post_to_event_loop([this, code] {
    notify_exit_once();
    quit(code);
  });
}

void WinApp::cleanup_before_exit() {
  // The facilities' objects belong to the event-loop thread; the process ends right
  // after, so wait a while only (a modal dialog may hold the loop).
  auto self = std::static_pointer_cast<WinApp>(handle());
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  post_to_event_loop([self, done] {
    if (!self->cleaned_up_) {
      self->cleaned_up_ = true;
      for (const auto& p : self->plugins()) p->on_cleanup(*self);
    }
    done->set_value();
  });
  (void)finished.wait_for(kCleanupWait);
}

int WinApp::run() {
  // The set-up hook runs once, on the loop's thread, as the loop starts.
  running_ = true;
  if (Status s = run_setup_hook(); !s) {
    std::string line = "error while running the set-up hook: " + s.error().text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    running_ = false;
    return 101;
  }
  MSG msg;
  while (!quit_requested_) {
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) break;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  running_ = false;
  return exit_code_;
}

void WinApp::session_ending() {
  auto windows = windows_;  // a facility may close one
  for (auto& [label, window] : windows)
    if (window->alive())
      notify_window_event(*window, WindowEvent{WindowEvent::Kind::CloseRequested});
  notify_exit_once();
}

void WinApp::window_destroyed(WinWindow& w) {
  bool last = false;
  auto keep = forget_window(w, last);  // the window object outlives this call
  if (last) quit(exit_code_);
  // Released once the messages of this destruction have been handled.
  std::lock_guard lock(g_queue_mutex);
  g_queue.push_back([keep] {});
  wake_locked();
}

}  // namespace win
}  // namespace veluna
