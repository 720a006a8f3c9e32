// The engine's web view in a Win32 window. Every engine object is created and used on
// the event-loop thread (a single-threaded apartment): the engine's completion
// handlers arrive through that thread's message loop.
#include "platform/windows/webview_win.h"

#include <objbase.h>

#include <cassert>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/url.h"
#include "config/access.h"
#include "platform/bridge_call.h"
#include "platform/fail_fast.h"
#include "platform/folders.h"
#include "platform/web_message_bridge.h"
#include "platform/windows/webview2_abi.h"
#include "platform/windows/webview_com_win.h"
#include "platform/windows/webview_downloads_win.h"
#include "platform/windows/win_shell.h"
#include "platform/windows/win_text.h"

namespace veluna::win {

namespace {

using namespace wv2;

using EnvironmentDone = Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                                ICoreWebView2Environment*>;
using ControllerDone = Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                               ICoreWebView2Controller*>;
using NavigationStarting = Handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                   ICoreWebView2NavigationStartingEventArgs*>;
using NewWindowRequested = Handler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                                   ICoreWebView2NewWindowRequestedEventArgs*>;
using ScriptAdded =
    Handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>;
using WebMessageReceived = Handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                                   ICoreWebView2WebMessageReceivedEventArgs*>;
using ContentLoading = Handler<ICoreWebView2ContentLoadingEventHandler, ICoreWebView2*,
                               ICoreWebView2ContentLoadingEventArgs*>;
using ProcessFailed = Handler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
                              ICoreWebView2ProcessFailedEventArgs*>;

template <class T>
void release(T*& p) {
  if (p) p->lpVtbl->Release(p);
  p = nullptr;
}
// ICoreWebView2Controller2 starts with the controller's own vtable.
void release(ICoreWebView2Controller2*& p) {
  if (p) p->lpVtbl->base.Release(reinterpret_cast<ICoreWebView2Controller*>(p));
  p = nullptr;
}
void release(ICoreWebView2Controller4*& p) {
  if (p) p->lpVtbl->base.base.base.Release(reinterpret_cast<ICoreWebView2Controller*>(p));
  p = nullptr;
}

constexpr std::string_view kTopDocumentOnly = "if (window.top === window) {\n";

// The engine's objects belong to the event-loop thread; a call from any other thread
// is a fault of the program, which ends it before the engine is misused.
void require_engine_thread() {
  if (on_event_loop_thread()) return;
  write_stderr_raw("the web engine was called off the event-loop thread\n");
  fail_fast_exit();
}

// A text the engine hands out (CoTaskMemAlloc'ed), as UTF-8; nothing when the call
// failed or the text is not valid Unicode.
template <class Getter>
std::optional<std::string> engine_text(Getter get) {
  LPWSTR raw = nullptr;
  const HRESULT hr = get(&raw);
  std::optional<std::string> text;
  if (SUCCEEDED(hr) && raw) text = narrow_strict(raw);
  CoTaskMemFree(raw);
  return text;
}

std::string hresult_text(HRESULT hr) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(hr));
  return system_message(static_cast<std::uint32_t>(hr)) + " (" + hex + ")";
}

}  // namespace

struct WinWebView::State {
  WinApp* app = nullptr;
  HWND parent = nullptr;
  WindowOptions options;
  // How the engine was started, to start it again the same way after its browser
  // process has gone.
  CreateEnvironmentWithOptionsFn create = nullptr;
  std::filesystem::path data_folder;
  // Counts the engine's starts: completions and events of an engine left behind are
  // ignored.
  std::uint64_t epoch = 0;
  // The engine is being made again after its browser process exited: a failure now
  // ends a run that the user has seen.
  bool remaking = false;
  // Page scripts whose registration has not completed; the start page is opened once
  // none is left, so that it never loads without them.
  std::size_t scripts_left = 0;
  bool ready = false;  // the start page has been asked for
  EventRegistrationToken content_loading_token{};
  bool content_loading_registered = false;
  EventRegistrationToken process_failed_token{};
  bool process_failed_registered = false;
  ICoreWebView2Controller* controller = nullptr;
  ICoreWebView2* view = nullptr;
  EventRegistrationToken navigation_token{};
  bool navigation_registered = false;
  EventRegistrationToken new_window_token{};
  bool new_window_registered = false;
  std::unique_ptr<WebViewDownloads> downloads;
  EventRegistrationToken web_message_token{};
  bool web_message_registered = false;
  // Counts the top documents: bumped when the engine starts loading a new one (not when
  // a navigation starts: one that becomes a download or brings no content leaves the
  // document shown), so that an answer to a document's call is posted only while that
  // document is still shown.
  std::uint64_t document_generation = 0;
  bool closed = false;
  bool failed = false;

  // Ends the run once, whatever else fails after the first failure.
  void fail(const std::string& what, HRESULT hr) {
    if (failed) return;
    failed = true;
    const std::string text = "the web engine could not start: " + what + ": " + hresult_text(hr);
    if (remaking)
      app->fail_after_start(text);
    else
      app->fail_start(text);
  }

  // Asks the loader for an environment; the rest follows from its completion.
  HRESULT begin() {
    const std::uint64_t started = ++epoch;
    std::weak_ptr<State> weak = self;
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done =
        EnvironmentDone::make([weak, started](HRESULT e, ICoreWebView2Environment* env) -> HRESULT {
          if (auto s = weak.lock(); s && s->epoch == started) return s->environment_ready(e, env);
          return S_OK;
        });
    HRESULT hr = create(nullptr, data_folder.c_str(), nullptr, done);
    done->lpVtbl->Release(done);
    return hr;
  }

  HRESULT environment_ready(HRESULT error, ICoreWebView2Environment* env) {
    require_engine_thread();
    if (closed) return S_OK;
    if (FAILED(error) || !env) return fail("no environment", FAILED(error) ? error : E_FAIL), S_OK;
    std::weak_ptr<State> weak = self;
    ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done = ControllerDone::make(
        [weak, started = epoch](HRESULT e, ICoreWebView2Controller* c) -> HRESULT {
          if (auto s = weak.lock(); s && s->epoch == started) return s->controller_ready(e, c);
          return S_OK;
        });
    HRESULT hr = env->lpVtbl->CreateCoreWebView2Controller(env, parent, done);
    done->lpVtbl->Release(done);
    if (FAILED(hr)) fail("the view could not be created", hr);
    return S_OK;
  }

  HRESULT controller_ready(HRESULT error, ICoreWebView2Controller* made) {
    require_engine_thread();
    if (closed) return S_OK;
    if (FAILED(error) || !made) return fail("no view", FAILED(error) ? error : E_FAIL), S_OK;
    controller = made;
    controller->lpVtbl->AddRef(controller);

    if (options.transparent) {
      // Transparent pixels of the page show the window's backdrop.
      ICoreWebView2Controller2* c2 = nullptr;
      if (SUCCEEDED(controller->lpVtbl->QueryInterface(controller, ICoreWebView2Controller2::iid,
                                                       reinterpret_cast<void**>(&c2))) &&
          c2) {
        (void)c2->lpVtbl->put_DefaultBackgroundColor(c2, Color{0, 0, 0, 0});
        release(c2);
      }
    }
    if (!options.native_drag_drop) {
      // Controller 4 and later only; an older runtime keeps the engine's own drop.
      ICoreWebView2Controller4* c4 = nullptr;
      if (SUCCEEDED(controller->lpVtbl->QueryInterface(controller, ICoreWebView2Controller4::iid,
                                                       reinterpret_cast<void**>(&c4))) &&
          c4) {
        (void)c4->lpVtbl->put_AllowExternalDrop(c4, FALSE);
        release(c4);
      }
    }
    fit();
    // The window took the keyboard focus while the view was being made: the page gets it.
    if (GetFocus() == parent) focus();

    HRESULT hr = controller->lpVtbl->get_CoreWebView2(controller, &view);
    if (FAILED(hr) || !view) return fail("the view has no page", FAILED(hr) ? hr : E_FAIL), S_OK;

    ICoreWebView2Settings* settings = nullptr;
    hr = view->lpVtbl->get_Settings(view, &settings);
    if (FAILED(hr) || !settings)
      return fail("the view's settings are unavailable", FAILED(hr) ? hr : E_FAIL), S_OK;
    // Pages talk to the program through web messages only; no host objects, no
    // status bubble, no developer tools.
    (void)settings->lpVtbl->put_IsScriptEnabled(settings, TRUE);
    (void)settings->lpVtbl->put_IsWebMessageEnabled(settings, TRUE);
    (void)settings->lpVtbl->put_AreHostObjectsAllowed(settings, FALSE);
    (void)settings->lpVtbl->put_IsStatusBarEnabled(settings, FALSE);
    (void)settings->lpVtbl->put_AreDevToolsEnabled(settings, FALSE);
    release(settings);

    {
      // Watched even without a navigation hook: the page bridge counts documents.
      std::weak_ptr<State> weak = self;
      auto* starting = NavigationStarting::make(
          [weak](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
            if (auto s = weak.lock()) s->navigation_starting(args);
            return S_OK;
          });
      hr = view->lpVtbl->add_NavigationStarting(view, starting, &navigation_token);
      starting->lpVtbl->Release(starting);
      if (FAILED(hr)) return fail("navigations could not be watched", hr), S_OK;
      navigation_registered = true;
    }

    {
      std::weak_ptr<State> weak = self;
      auto* requested = NewWindowRequested::make(
          [weak](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
            if (auto s = weak.lock()) s->new_window_requested(args);
            return S_OK;
          });
      hr = view->lpVtbl->add_NewWindowRequested(view, requested, &new_window_token);
      requested->lpVtbl->Release(requested);
      if (FAILED(hr)) return fail("new windows could not be watched", hr), S_OK;
      new_window_registered = true;
    }

    if (options.on_download) {
      downloads = WebViewDownloads::attach(*app, view, options.label, options.on_download, hr);
      if (!downloads) return fail("downloads could not be watched", hr), S_OK;
    }

    {
      std::weak_ptr<State> weak = self;
      auto* received = WebMessageReceived::make(
          [weak](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
            if (auto s = weak.lock()) s->web_message_received(args);
            return S_OK;
          });
      hr = view->lpVtbl->add_WebMessageReceived(view, received, &web_message_token);
      received->lpVtbl->Release(received);
      if (FAILED(hr)) return fail("the page bridge could not be connected", hr), S_OK;
      web_message_registered = true;
    }

    hr = watch_documents_and_processes();
    if (FAILED(hr)) return fail("the view's documents could not be watched", hr), S_OK;

    // The page bridge first: the other scripts call through it.
    std::vector<std::string> scripts{bridge_page_script(options.label, app->bridge_key())};
    scripts.insert(scripts.end(), options.main_frame_scripts.begin(),
                   options.main_frame_scripts.end());
    scripts_left = scripts.size();
    for (const std::string& script : scripts) {
      // The engine runs these in every frame's document; they are meant for the top
      // document only.
      const std::wstring source = widen(std::string(kTopDocumentOnly) + script + "\n}\n");
      std::weak_ptr<State> weak = self;
      auto* added = ScriptAdded::make([weak, started = epoch](HRESULT e, LPCWSTR) -> HRESULT {
        if (auto s = weak.lock(); s && s->epoch == started) s->script_added(e);
        return S_OK;
      });
      hr = view->lpVtbl->AddScriptToExecuteOnDocumentCreated(view, source.c_str(), added);
      added->lpVtbl->Release(added);
      if (FAILED(hr)) return fail("a page script could not be added", hr), S_OK;
    }
    return S_OK;
  }

  // A registration has completed: the engine applies a script only to documents made
  // after that, so the start page waits for all of them.
  void script_added(HRESULT error) {
    require_engine_thread();
    if (closed || ready || !view) return;
    if (FAILED(error)) return fail("a page script could not be added", error);
    if (--scripts_left > 0) return;
    ready = true;
    const std::wstring url = widen(options.start_url);
    HRESULT hr = view->lpVtbl->Navigate(view, url.c_str());
    if (FAILED(hr)) return fail("the start page could not be opened", hr);
    // The engine is running again: a later loss starts it again as well.
    remaking = false;
  }

  // --- documents and processes ------------------------------------------------------
  HRESULT watch_documents_and_processes() {
    std::weak_ptr<State> weak = self;
    auto* loading = ContentLoading::make(
        [weak, started = epoch](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) -> HRESULT {
          // A new top document: answers meant for the one before are dropped.
          if (auto s = weak.lock(); s && s->epoch == started) ++s->document_generation;
          return S_OK;
        });
    HRESULT hr = view->lpVtbl->add_ContentLoading(view, loading, &content_loading_token);
    loading->lpVtbl->Release(loading);
    if (FAILED(hr)) return hr;
    content_loading_registered = true;

    auto* on_failure = ProcessFailed::make(
        [weak, started = epoch](ICoreWebView2*,
                                ICoreWebView2ProcessFailedEventArgs* args) -> HRESULT {
          if (auto s = weak.lock(); s && s->epoch == started) s->process_failed(args);
          return S_OK;
        });
    hr = view->lpVtbl->add_ProcessFailed(view, on_failure, &process_failed_token);
    on_failure->lpVtbl->Release(on_failure);
    if (FAILED(hr)) return hr;
    process_failed_registered = true;
    return S_OK;
  }

  // The frameless window has no controls of its own besides the page: a lost page is
  // brought back. A render process's end leaves the view usable (the page loads again);
  // the browser process's end closes the controller, so the engine is made again on the
  // start address. Other processes the engine recovers by itself.
  void process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
    require_engine_thread();
    if (closed || !args || !view) return;
    ProcessFailedKind kind{};
    if (FAILED(args->lpVtbl->get_ProcessFailedKind(args, &kind))) return;
    if (kind == kRenderProcessExited) {
      (void)view->lpVtbl->Reload(view);
    } else if (kind == kBrowserProcessExited) {
      remaking = true;
      release_engine();
      const HRESULT hr = begin();
      if (FAILED(hr)) fail("the web engine could not be started again", hr);
    }
  }
  // --- end of documents and processes

  // The top document's navigations only: frames have an event of their own, which the
  // program leaves to the engine. An address the parser cannot read goes on.
  void navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
    require_engine_thread();
    if (closed || !args) return;
    if (!allowed(args)) (void)args->lpVtbl->put_Cancel(args, TRUE);
  }

  bool allowed(ICoreWebView2NavigationStartingEventArgs* args) {
    std::optional<std::string> text =
        engine_text([&](LPWSTR* out) { return args->lpVtbl->get_Uri(args, out); });
    if (!text) return true;
    auto url = parse_url(*text);
    if (!url || !options.on_navigation) return true;
    return options.on_navigation(*url);
  }

  // A call from the top document's page bridge. The caller's address is the engine's
  // record of the message's source, never anything the page wrote; the engine raises
  // this event for the top document only. Messages that are no bridge call, those
  // without the shell's bridge key among them, are dropped unanswered.
  void web_message_received(ICoreWebView2WebMessageReceivedEventArgs* args) {
    require_engine_thread();
    if (closed || !args || !view) return;
    std::optional<std::string> source =
        engine_text([&](LPWSTR* out) { return args->lpVtbl->get_Source(args, out); });
    std::optional<std::string> text =
        engine_text([&](LPWSTR* out) { return args->lpVtbl->TryGetWebMessageAsString(args, out); });
    if (!source || !text) return;
    std::optional<BridgeMessage> message = read_bridge_message(*text, app->bridge_key());
    if (!message) return;

    std::weak_ptr<State> weak = self;
    CommandReply reply([weak, generation = document_generation, id = message->id,
                        nonce = message->nonce, caller = *source](bool ok, nlohmann::json value) {
      // Answers may come from any thread; the engine is called on the event loop.
      post_to_event_loop([weak, generation, id, nonce, caller, ok, value = std::move(value)] {
        if (auto s = weak.lock()) s->post_answer(generation, caller, id, nonce, ok, value);
      });
    });
    auto read = read_bridge_call(message->call_text);
    if (!read) return reply.reject(read.error().text);
    PageCommand call = std::move(read).value();
    call.origin = *source;
    call.window_label = options.label;
    call.webview_label = options.label;
    call.app = app;
    // A source that is not the document shown (one the view has left) is refused as not
    // granted; the refusal itself is dropped by post_answer, since the one document a
    // web message can reach is the one shown.
    std::optional<std::string> shown =
        engine_text([&](LPWSTR* out) { return view->lpVtbl->get_Source(view, out); });
    if (!shown || !caller_is_shown_document(call.origin, *shown))
      return reply.reject(refusal_text(call.name));
    dispatch_page_command(*app, call, std::move(reply));
  }

  // Posts an answer to the document that asked, if the view still shows it; otherwise
  // the answer is dropped: it must never reach the document that came next.
  void post_answer(std::uint64_t generation, const std::string& caller, std::uint64_t id,
                   const std::string& nonce, bool ok, const nlohmann::json& value) {
    require_engine_thread();
    if (closed || !view || generation != document_generation) return;
    std::optional<std::string> shown =
        engine_text([&](LPWSTR* out) { return view->lpVtbl->get_Source(view, out); });
    if (!shown || !caller_is_shown_document(caller, *shown)) return;
    const std::wstring answer = widen(bridge_reply_json(id, nonce, ok, value));
    (void)view->lpVtbl->PostWebMessageAsJson(view, answer.c_str());
  }

  // The engine never opens a window of its own: every request is handled here, and an
  // address the parser cannot read is refused.
  void new_window_requested(ICoreWebView2NewWindowRequestedEventArgs* args) {
    require_engine_thread();
    if (closed || !args) return;
    (void)args->lpVtbl->put_Handled(args, TRUE);
    LPWSTR uri = nullptr;
    if (FAILED(args->lpVtbl->get_Uri(args, &uri)) || !uri) return;
    std::optional<std::string> text = narrow_strict(uri);
    CoTaskMemFree(uri);
    if (!text || !options.on_new_window) return;
    auto url = parse_url(*text);
    if (!url) return;
    (void)options.on_new_window(*url, WindowFeatures{});
  }

  // --- the view's place, the keyboard focus and the parent's moves -------------
  std::optional<RECT> bounds;  // given by the window; its whole client area until then

  void fit() {
    require_engine_thread();
    if (!controller || !parent) return;
    RECT r{};
    if (bounds)
      r = *bounds;
    else
      GetClientRect(parent, &r);
    (void)controller->lpVtbl->put_Bounds(controller, r);
  }

  void focus() {
    require_engine_thread();
    if (closed || !controller) return;
    (void)controller->lpVtbl->MoveFocus(controller, kMoveFocusProgrammatic);
  }

  void parent_moved() {
    require_engine_thread();
    if (closed || !controller) return;
    (void)controller->lpVtbl->NotifyParentWindowPositionChanged(controller);
  }
  // --- end of the view's place, the keyboard focus and the parent's moves -------

  void close() {
    require_engine_thread();
    closed = true;
    release_engine();
  }

  // Lets go of the engine's view and controller, with every registration on them.
  void release_engine() {
    ready = false;
    scripts_left = 0;
    if (view && content_loading_registered)
      (void)view->lpVtbl->remove_ContentLoading(view, content_loading_token);
    content_loading_registered = false;
    if (view && process_failed_registered)
      (void)view->lpVtbl->remove_ProcessFailed(view, process_failed_token);
    process_failed_registered = false;
    if (view && navigation_registered)
      (void)view->lpVtbl->remove_NavigationStarting(view, navigation_token);
    navigation_registered = false;
    if (view && new_window_registered)
      (void)view->lpVtbl->remove_NewWindowRequested(view, new_window_token);
    new_window_registered = false;
    downloads.reset();
    if (view && web_message_registered)
      (void)view->lpVtbl->remove_WebMessageReceived(view, web_message_token);
    web_message_registered = false;
    release(view);
    if (controller) (void)controller->lpVtbl->Close(controller);
    release(controller);
  }

  std::weak_ptr<State> self;
};

Result<std::unique_ptr<WinWebView>> WinWebView::start(WinApp& app, HWND parent,
                                                      const WindowOptions& options) {
  if (!on_event_loop_thread()) return Error{"the web view is created on the event-loop thread"};
  auto create = reinterpret_cast<CreateEnvironmentWithOptionsFn>(reinterpret_cast<void*>(
      GetProcAddress(app.loader().module, "CreateCoreWebView2EnvironmentWithOptions")));
  if (!create) return Error{"the web engine's loader has no environment entry point"};

  std::filesystem::path folder;
  if (options.data_folder) {
    folder = *options.data_folder;
  } else {
    // The per-user local data folder joined with the identifier.
    auto base = user_data_folder();
    if (!base) return std::move(base).error();
    folder = *base / widen(app.context().config.identifier);
  }

  auto state = std::make_shared<State>();
  state->app = &app;
  state->parent = parent;
  state->options = options;
  state->create = create;
  state->data_folder = std::move(folder);
  state->self = state;
  HRESULT hr = state->begin();
  if (FAILED(hr)) return Error{"the web engine could not start: " + hresult_text(hr)};
  return std::unique_ptr<WinWebView>(new WinWebView(std::move(state)));
}

WinWebView::~WinWebView() { state_->close(); }

void WinWebView::place(RECT bounds) {
  state_->bounds = bounds;
  state_->fit();
}

void WinWebView::focus() { state_->focus(); }

void WinWebView::parent_moved() { state_->parent_moved(); }

Status WinWebView::navigate(std::string_view url) {
  require_engine_thread();
  // Not before the start page: a page loaded earlier could miss the page scripts.
  if (!state_->view || !state_->ready) return Error{"the web view is not ready yet"};
  const std::wstring wide = widen(url);
  HRESULT hr = state_->view->lpVtbl->Navigate(state_->view, wide.c_str());
  if (FAILED(hr)) return Error{"the page could not be opened: " + hresult_text(hr)};
  return {};
}

Status WinWebView::execute_script(std::string_view script) {
  assert(on_event_loop_thread());
  if (!on_event_loop_thread()) return Error{"scripts run on the event-loop thread"};
  if (state_->closed || !state_->view) return Error{"the web view is not ready yet"};
  const std::wstring wide = widen(script);
  using ScriptRun = Handler<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>;
  auto* done = ScriptRun::make([](HRESULT, LPCWSTR) -> HRESULT { return S_OK; });
  HRESULT hr = state_->view->lpVtbl->ExecuteScript(state_->view, wide.c_str(), done);
  release(done);
  if (FAILED(hr)) return Error{"the script could not be run: " + hresult_text(hr)};
  return {};
}

}  // namespace veluna::win
