// What the desktop shells of both systems share: the compiled-in context, the access
// check, the windows by label and the end of the program when the last window goes.
// `Backend` is the shell itself, `W` its window type (with `static create(Backend&,
// WindowOptions)`, `label()` and `alive()`).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "config/context.h"
#include "platform/shell.h"
#include "platform/window.h"

namespace veluna {

template <class Backend, class W>
class DesktopApp : public App {
 public:
  const AppContext& context() const override { return *context_; }

  std::shared_ptr<Window> find_window(std::string_view label) override {
    return run_on_event_loop([&]() -> std::shared_ptr<Window> {
      auto it = windows_.find(label);
      if (it == windows_.end() || !it->second->alive()) return nullptr;
      return it->second;
    });
  }

  Result<std::shared_ptr<Window>> create_webview_window(WindowOptions options) override {
    if (!on_event_loop_thread()) return Error{"windows are created on the event-loop thread"};
    if (windows_.count(options.label))
      return Error{"a window labelled `" + options.label + "` already exists"};
    auto made = W::create(static_cast<Backend&>(*this), std::move(options));
    if (!made) return std::move(made).error();
    auto window = std::move(made).value();
    windows_[window->label()] = window;
    notify_window_created(*window);
    return std::shared_ptr<Window>(window);
  }

  Status check_access(const PageCommand& call) const override {
    std::lock_guard lock(access_mutex_);
    return check_page_access(*context_, call.name, call.origin, call.window_label,
                             call.webview_label);
  }

  // From the windows, on the event-loop thread.
  void window_event(W& w, WindowEvent::Kind kind) { notify_window_event(w, WindowEvent{kind}); }

  void window_closing(W& w) {
    notify_window_event(w, WindowEvent{WindowEvent::Kind::CloseRequested});
    std::size_t open = 0;
    for (auto& [label, window] : windows_) open += window->alive() ? 1 : 0;
    // Closing the last window ends the program: let the facilities save while the
    // window still has its size and place.
    if (open <= 1) notify_exit_once();
  }

 protected:
  DesktopApp(AppBuilder&& builder, AppContext&& context)
      : App(std::move(builder)), context_(std::make_unique<AppContext>(std::move(context))) {}

  // The destroyed window leaves the registry; the caller keeps the returned object alive
  // until the system is done with it. `last` tells whether no window is left.
  std::shared_ptr<W> forget_window(W& w, bool& last) {
    notify_window_event(w, WindowEvent{WindowEvent::Kind::Destroyed});
    auto keep = windows_[w.label()];
    windows_.erase(w.label());
    last = windows_.empty();
    if (last) notify_exit_once();
    return keep;
  }

  // The facilities hear of the exit once, whichever way it comes.
  void notify_exit_once() {
    if (exit_notified_) return;
    exit_notified_ = true;
    notify_exit();
  }

  std::unique_ptr<AppContext> context_;
  std::map<std::string, std::shared_ptr<W>, std::less<>> windows_;
  bool exit_notified_ = false;

 private:
  mutable std::mutex access_mutex_;  // the access table is read under a lock of its own
};

}  // namespace veluna
