// Downloads of the engine's web view, reported to its window's download hook. The
// program decides every download's file itself: a name that stays inside its folder
// whatever the page suggested, and never one of a file that it can see or of a download
// still running (the engine would replace the file). The engine shows no download
// interface of its own. Every engine object is used on the event-loop thread only.
#include "platform/windows/webview_downloads_win.h"

#include <objbase.h>

#include <cassert>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "base/url.h"
#include "platform/download_names.h"
#include "platform/windows/webview_com_win.h"
#include "platform/windows/win_shell.h"
#include "platform/windows/win_text.h"

namespace veluna::win {

namespace {

using namespace wv2;
namespace fs = std::filesystem;

using DownloadStarting = Handler<ICoreWebView2DownloadStartingEventHandler, ICoreWebView2*,
                                 ICoreWebView2DownloadStartingEventArgs*>;
using StateChanged =
    Handler<ICoreWebView2StateChangedEventHandler, ICoreWebView2DownloadOperation*, IUnknown*>;

// An engine call from another thread is a fault of the program: caught in checked
// builds, refused in the others.
bool on_engine_thread() {
  assert(on_event_loop_thread());
  return on_event_loop_thread();
}

// Destinations of downloads still running, compared without case as the system does.
std::set<std::wstring>& reserved_destinations() {
  static std::set<std::wstring> reserved;
  return reserved;
}
std::wstring reservation_key(const fs::path& p) {
  std::wstring key = p.wstring();
  if (!key.empty()) CharLowerBuffW(key.data(), static_cast<DWORD>(key.size()));
  return key;
}

NameState probe(const fs::path& p) {
  if (reserved_destinations().count(reservation_key(p))) return NameState::Taken;
  if (GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES) return NameState::Taken;
  switch (GetLastError()) {
    // A missing folder leaves the name free too: the engine then reports the failure.
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return NameState::Free;
    // A file is there, in use or being deleted.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_DELETE_PENDING:
      return NameState::Taken;
    // Access denied, an offline network folder, a drive without its medium...
    default:
      return NameState::Unknown;
  }
}

// An engine text, freed; nothing when the call fails or the text is not valid UTF-16.
std::optional<std::wstring> take_text(HRESULT hr, LPWSTR text) {
  std::optional<std::wstring> out;
  if (SUCCEEDED(hr) && text) out = std::wstring(text);
  CoTaskMemFree(text);
  return out;
}

// The engine's proposal with its last component made one safe file name, in the
// proposal's folder cut before its first "." or ".." component: an engine that left the
// page's name uncleaned cannot lead the file out of its folder.
fs::path cleaned_proposal(const std::wstring& proposal) {
  const fs::path p(proposal);
  fs::path folder;
  const fs::path parent = p.parent_path();
  for (const fs::path& part : parent) {
    if (part == L"." || part == L"..") break;
    folder /= part;
  }
  return folder / safe_download_name(p.filename().wstring(), FileNameRules::Windows);
}

// ICoreWebView2_4 starts with the view's own vtable.
void release_view(ICoreWebView2_4*& p) {
  if (p) p->lpVtbl->base.Release(reinterpret_cast<ICoreWebView2*>(p));
  p = nullptr;
}

// A deferral of the engine's event, completed when the program has decided.
class Deferral {
 public:
  explicit Deferral(ICoreWebView2DownloadStartingEventArgs* args) {
    if (FAILED(args->lpVtbl->GetDeferral(args, &deferral_))) deferral_ = nullptr;
  }
  ~Deferral() {
    if (!deferral_) return;
    (void)deferral_->lpVtbl->Complete(deferral_);
    com_release(deferral_);
  }
  Deferral(const Deferral&) = delete;
  Deferral& operator=(const Deferral&) = delete;

 private:
  ICoreWebView2Deferral* deferral_ = nullptr;
};

}  // namespace

struct WebViewDownloads::State {
  struct Transfer {
    Url address;
    fs::path destination;  // reserved until the download ends
    ICoreWebView2DownloadOperation* operation = nullptr;
    EventRegistrationToken token{};
  };

  WinApp* app = nullptr;
  std::string label;
  DownloadHook hook;
  ICoreWebView2_4* view = nullptr;
  EventRegistrationToken starting_token{};
  bool detached = false;
  std::map<std::uint64_t, Transfer> transfers;
  std::uint64_t next_id = 1;
  std::weak_ptr<State> self;

  // The window the hook is told about; none once it has gone.
  std::shared_ptr<Window> window() const { return detached ? nullptr : app->find_window(label); }

  void starting(ICoreWebView2DownloadStartingEventArgs* args) {
    if (detached || !args || !on_engine_thread()) return;
    // Every end but completion is an interrupted download for the hook, also a cancel of
    // the program's own after the hook heard of the start; told once the engine has the
    // decision.
    if (std::optional<Url> cancelled = decide(args)) {
      DownloadEvent event = DownloadEnd{std::move(*cancelled), std::nullopt, false};
      if (std::shared_ptr<Window> shown = window(); shown && hook) (void)hook(*shown, event);
    }
  }

  // Takes the download or cancels it. The address when it was cancelled after the hook
  // had been told of its start.
  std::optional<Url> decide(ICoreWebView2DownloadStartingEventArgs* args) {
    Deferral deferral(args);
    const auto cancel = [args] { (void)args->lpVtbl->put_Cancel(args, TRUE); };

    ICoreWebView2DownloadOperation* operation = nullptr;
    if (FAILED(args->lpVtbl->get_DownloadOperation(args, &operation)) || !operation) {
      cancel();
      return std::nullopt;
    }
    LPWSTR raw = nullptr;
    HRESULT hr = operation->lpVtbl->get_Uri(operation, &raw);
    const std::optional<std::wstring> uri = take_text(hr, raw);
    std::optional<std::string> text = uri ? narrow_strict(*uri) : std::nullopt;
    std::optional<Url> address;
    if (text) {
      if (auto parsed = parse_url(*text)) address = std::move(*parsed);
    }
    raw = nullptr;
    hr = args->lpVtbl->get_ResultFilePath(args, &raw);
    const std::optional<std::wstring> proposal = take_text(hr, raw);
    const auto give_up = [&](bool told) -> std::optional<Url> {
      com_release(operation);
      cancel();
      return told ? std::move(address) : std::nullopt;
    };
    // An address the parser cannot read is never reported.
    if (!address || !proposal) return give_up(false);

    DownloadEvent event = DownloadStart{*address, cleaned_proposal(*proposal)};
    std::shared_ptr<Window> shown = window();
    const bool told = shown && hook;
    // Refused by the hook itself: nothing to tell it.
    if (told && !hook(*shown, event)) return give_up(false);
    const fs::path& wanted = std::get<DownloadStart>(event).destination;
    std::optional<fs::path> destination =
        wanted.is_absolute() ? free_download_path(wanted, probe) : std::nullopt;
    if (!destination) return give_up(told);

    const std::uint64_t id = next_id++;
    std::weak_ptr<State> weak = self;
    auto* changed = StateChanged::make([weak, id](ICoreWebView2DownloadOperation*, IUnknown*) {
      if (auto s = weak.lock()) s->state_changed(id);
      return S_OK;
    });
    EventRegistrationToken token{};
    hr = operation->lpVtbl->add_StateChanged(operation, changed, &token);
    com_release(changed);
    if (FAILED(hr) || FAILED(args->lpVtbl->put_ResultFilePath(args, destination->c_str()))) {
      if (SUCCEEDED(hr)) (void)operation->lpVtbl->remove_StateChanged(operation, token);
      return give_up(told);
    }
    (void)args->lpVtbl->put_Handled(args, TRUE);
    reserved_destinations().insert(reservation_key(*destination));
    transfers.emplace(id, Transfer{std::move(*address), *destination, operation, token});
    return std::nullopt;
  }

  // A download that leaves the in-progress state for good is reported once; a paused one
  // may still go on.
  void state_changed(std::uint64_t id) {
    if (detached || !on_engine_thread()) return;
    auto it = transfers.find(id);
    if (it == transfers.end()) return;
    ICoreWebView2DownloadOperation* operation = it->second.operation;
    wv2::DownloadState state = kDownloadInProgress;
    if (FAILED(operation->lpVtbl->get_State(operation, &state))) return;
    if (state == kDownloadInProgress) return;
    if (state == kDownloadInterrupted) {
      DownloadInterruptReason reason = kInterruptNone;
      if (SUCCEEDED(operation->lpVtbl->get_InterruptReason(operation, &reason)) &&
          reason == kInterruptUserPaused)
        return;
    }
    DownloadEnd end{std::move(it->second.address), std::nullopt, state == kDownloadCompleted};
    if (end.succeeded) {
      LPWSTR raw = nullptr;
      HRESULT hr = operation->lpVtbl->get_ResultFilePath(operation, &raw);
      const std::optional<std::wstring> saved = take_text(hr, raw);
      end.final_path = saved && !saved->empty() ? fs::path(*saved) : it->second.destination;
    }
    forget(it);
    DownloadEvent event = std::move(end);
    if (std::shared_ptr<Window> shown = window(); shown && hook) (void)hook(*shown, event);
  }

  void forget(std::map<std::uint64_t, Transfer>::iterator it) {
    Transfer& t = it->second;
    (void)t.operation->lpVtbl->remove_StateChanged(t.operation, t.token);
    com_release(t.operation);
    reserved_destinations().erase(reservation_key(t.destination));
    transfers.erase(it);
  }

  void detach() {
    if (detached) return;
    detached = true;
    if (!on_engine_thread()) return;  // never: the window goes on its own thread
    while (!transfers.empty()) forget(transfers.begin());
    if (view) (void)view->lpVtbl->remove_DownloadStarting(view, starting_token);
    release_view(view);
  }
};

std::unique_ptr<WebViewDownloads> WebViewDownloads::attach(WinApp& app, ICoreWebView2* view,
                                                           std::string label, DownloadHook hook,
                                                           HRESULT& error) {
  error = E_UNEXPECTED;
  if (!view || !on_engine_thread()) return nullptr;
  auto state = std::make_shared<State>();
  state->app = &app;
  state->label = std::move(label);
  state->hook = std::move(hook);
  state->self = state;
  error = view->lpVtbl->QueryInterface(view, ICoreWebView2_4::iid,
                                       reinterpret_cast<void**>(&state->view));
  if (FAILED(error) || !state->view) {
    if (SUCCEEDED(error)) error = E_NOINTERFACE;
    state->view = nullptr;
    return nullptr;
  }
  std::weak_ptr<State> weak = state;
  auto* starting = DownloadStarting::make(
      [weak](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) -> HRESULT {
        if (auto s = weak.lock()) s->starting(args);
        return S_OK;
      });
  error = state->view->lpVtbl->add_DownloadStarting(state->view, starting, &state->starting_token);
  com_release(starting);
  if (FAILED(error)) {
    release_view(state->view);
    return nullptr;
  }
  return std::unique_ptr<WebViewDownloads>(new WebViewDownloads(std::move(state)));
}

WebViewDownloads::~WebViewDownloads() { state_->detach(); }

}  // namespace veluna::win
