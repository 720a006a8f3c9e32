// A stand-in for the web engine's loader, for tests of the program: it reports an
// installed runtime (none when VELUNA_STAND_IN_NO_RUNTIME is set) and plays the engine
// with objects built on the program's own interface declarations. Every call is
// appended to the file named by VELUNA_STAND_IN_LOG, one line each; calls from a
// thread other than the one that created the environment are refused with
// RPC_E_WRONG_THREAD, as the engine does; at exit the log's last line tells whether
// every object was released. VELUNA_STAND_IN_ENVIRONMENT_FAILS makes the environment's
// creation fail as without a runtime.
#include <windows.h>
// After windows.h:
#include <objbase.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/windows/webview2_abi.h"

using namespace veluna::win::wv2;

namespace {

// Set by CreateCoreWebView2EnvironmentWithOptions to the thread that called it, and compared by
// wrong_thread on every engine call. Before any environment exists it is 0, no thread has that id,
// and so every engine call is refused.
DWORD g_owner = 0;  // the environment's thread
// Raised by each Object constructor and lowered by each destructor. DllMain reports this value at
// process detach, so a count above zero means the program still held references when it ended.
long g_live = 0;    // objects not yet released
// Set once an environment has been asked for. Without it DllMain writes no final line, so a start
// that only loads the DLL or asks for the version adds nothing to the log.
bool g_used = false;

// `n` counts the terminator: for "ab" it is 3, so the string gets 2 characters. The second call's
// terminator lands in the string's own trailing null. A null pointer gives the literal text
// "(null)", which is how the environment line shows a missing folder.
std::string utf8(const wchar_t* w) {
  if (!w) return "(null)";
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string s(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  return s;
}

// Opens, appends and closes the file for every line, so the test can read the log while the
// program runs. Nothing is written when the variable is unset, or when its value needs MAX_PATH
// characters or more (GetEnvironmentVariableW then returns the size it needs).
void log(const std::string& line) {
  wchar_t path[MAX_PATH];
  DWORD n = GetEnvironmentVariableW(L"VELUNA_STAND_IN_LOG", path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  HANDLE f = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(f);
}

// Every engine method starts with this: the engine's objects belong to one thread.
bool wrong_thread(const char* method) {
  // Refusals are logged as "refused <method> …". The program's test fails on any log line that
  // starts with "refused".
  if (GetCurrentThreadId() == g_owner) return false;
  log(std::string("refused ") + method + " from another thread");
  return true;
}
// The macro returns from the enclosing function, so it must come first and only in functions
// returning HRESULT. run_command and its callees call wrong_thread directly instead.
#define ENGINE_CALL(name) \
  if (wrong_thread(name)) return RPC_E_WRONG_THREAD

// Completions run later, from the calling thread's message loop, as the engine's do.
std::deque<std::function<void()>> g_later;
// Nonzero while a timer is armed. later() arms one only when none is pending, so many completions
// queued in one turn share a single WM_TIMER.
UINT_PTR g_timer = 0;
// Clears g_timer before running any job, so a later() call made from inside a job arms a fresh
// timer instead of assuming one is still pending. Each job is moved out before it is popped, so a
// job may safely push more work onto the queue.
void CALLBACK run_later(HWND, UINT, UINT_PTR, DWORD) {
  KillTimer(nullptr, g_timer);
  g_timer = 0;
  while (!g_later.empty()) {
    auto fn = std::move(g_later.front());
    g_later.pop_front();
    fn();
  }
}
// A thread timer with no window and a zero interval posts WM_TIMER to the calling thread's queue.
// The jobs therefore run only when that thread's message loop dispatches, never inside the call
// that queued them, just as the engine's completions arrive.
void later(std::function<void()> fn) {
  g_later.push_back(std::move(fn));
  if (!g_timer) g_timer = SetTimer(nullptr, 0, 0, run_later);
}

// Slots the program is not expected to call.
HRESULT STDMETHODCALLTYPE unexpected_slot() {
  // Logs a line that the program's test rejects, and returns E_NOTIMPL to the caller.
  log("unexpected slot called");
  return E_NOTIMPL;
}
// Treats the vtable struct as an array of pointer-sized slots and fills every slot with the stub,
// so any method the builder below does not assign logs instead of jumping to an undefined address.
template <class Vtbl>
void fill_unexpected(Vtbl& v) {
  void* stub = reinterpret_cast<void*>(&unexpected_slot);
  auto* slots = reinterpret_cast<void**>(&v);
  for (std::size_t i = 0; i < sizeof v / sizeof(void*); ++i)
    std::memcpy(&slots[i], &stub, sizeof stub);
}

// Reference counting shared by the stand-in's objects; each object's first member is
// its interface pointer.
struct Object {
  // The interface's vtable, kept equal to the Box's. `refs` starts at 1, the reference owned by
  // whoever created the object.
  const void* vtbl;
  long refs = 1;
  const char* name;
  explicit Object(const void* v, const char* n) : vtbl(v), name(n) { ++g_live; }
  // Virtual, so the `delete` in release() through an Object pointer runs the derived destructor,
  // which frees the handlers held by View, Controller and the others.
  virtual ~Object() { --g_live; }
};
// The object behind an interface pointer: `vtbl` is the first member after the
// compiler's own vtable pointer, so keep a map-free back pointer instead.
struct Box {
  // Has the same start as an interface object, a vtable pointer, followed by a pointer back to its
  // owner. Each interface pointer handed out is a Box's address.
  const void* vtbl;
  Object* owner;
};

// Works for any interface pointer this DLL hands out, because each one is a Box whose second word
// is the owner.
template <class I>
Object* owner(I* self) {
  return reinterpret_cast<Box*>(self)->owner;
}
template <class I>
ULONG STDMETHODCALLTYPE add_ref(I* self) {
  // Returns the new count, as COM's AddRef does.
  return static_cast<ULONG>(++owner(self)->refs);
}
template <class I>
ULONG STDMETHODCALLTYPE release(I* self) {
  // Deletes the object when the count reaches 0 and returns what is left. After a 0, the caller
  // must not touch `self` again.
  Object* o = owner(self);
  long left = --o->refs;
  if (left == 0) delete o;
  return static_cast<ULONG>(left);
}

// One object, one interface (or a chain of interfaces sharing the vtable's start).
template <class I>
struct Thing : Object {
  // The interface the program sees. Its vtbl is the same pointer as Object::vtbl.
  Box box;
  Thing(const void* v, const char* n) : Object(v, n), box{v, this} {}
  I* iface() { return reinterpret_cast<I*>(&box); }
};

// Hands out the same pointer for every listed IID. Each listed interface must therefore begin with
// the same slots in the same order: the view's ICoreWebView2_4 table starts with ICoreWebView2's.
// A hit adds a reference, as QueryInterface must. A miss sets *out to null and returns
// E_NOINTERFACE.
template <class I>
HRESULT answer_query(I* self, REFIID riid, void** out, std::initializer_list<GUID> iids) {
  if (!out) return E_POINTER;
  for (const GUID& g : iids) {
    if (IsEqualIID(riid, g)) {
      *out = self;
      add_ref(self);
      return S_OK;
    }
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

// --- settings ---------------------------------------------------------------

#define SETTING(Name)                                                    \
  HRESULT STDMETHODCALLTYPE put_##Name(ICoreWebView2Settings*, BOOL v) { \
    ENGINE_CALL("put_" #Name);                                           \
    log(std::string("setting " #Name " ") + (v ? "1" : "0"));            \
    return S_OK;                                                         \
  }
// Each generated putter logs "setting <Name> 0|1". The program's test checks these lines' values
// and their order.
SETTING(IsScriptEnabled)
SETTING(IsWebMessageEnabled)
SETTING(IsStatusBarEnabled)
SETTING(AreDevToolsEnabled)
SETTING(AreHostObjectsAllowed)
#undef SETTING

HRESULT STDMETHODCALLTYPE settings_query(ICoreWebView2Settings* self, REFIID riid, void** out) {
  // Settings objects answer only IUnknown and the base settings interface, so asking for a later
  // settings revision fails.
  return answer_query(self, riid, out, {IID_IUnknown, ICoreWebView2Settings::iid});
}

// Built once on first use. Only the five putters and IUnknown are assigned, so reading any setting
// back reaches the stub and gets E_NOTIMPL.
const ICoreWebView2SettingsVtbl* settings_vtbl() {
  static ICoreWebView2SettingsVtbl v = [] {
    ICoreWebView2SettingsVtbl t;
    fill_unexpected(t);
    t.QueryInterface = settings_query;
    t.AddRef = add_ref<ICoreWebView2Settings>;
    t.Release = release<ICoreWebView2Settings>;
    t.put_IsScriptEnabled = put_IsScriptEnabled;
    t.put_IsWebMessageEnabled = put_IsWebMessageEnabled;
    t.put_IsStatusBarEnabled = put_IsStatusBarEnabled;
    t.put_AreDevToolsEnabled = put_AreDevToolsEnabled;
    t.put_AreHostObjectsAllowed = put_AreHostObjectsAllowed;
    return t;
  }();
  return &v;
}

// --- navigation events ------------------------------------------------------

struct NavigationArgs : Thing<ICoreWebView2NavigationStartingEventArgs> {
  using Thing::Thing;
  // The address the navigation is going to. It is filled in before the event is raised and copied
  // out on each get_Uri.
  std::wstring uri;
  // `user` and `redirect` are set before Invoke. `cancel` is what the program's handler writes,
  // and it is read after Invoke returns.
  BOOL user = FALSE, redirect = FALSE, cancel = FALSE;
};
// The static_cast is valid because every object built with args_vtbl() is created as a
// NavigationArgs.
NavigationArgs* args_of(ICoreWebView2NavigationStartingEventArgs* self) {
  return static_cast<NavigationArgs*>(owner(self));
}
HRESULT STDMETHODCALLTYPE args_query(ICoreWebView2NavigationStartingEventArgs* self, REFIID riid,
                                     void** out) {
  return answer_query(self, riid, out,
                      {IID_IUnknown, ICoreWebView2NavigationStartingEventArgs::iid});
}
// Returns a fresh CoTaskMemAlloc copy, terminator included, which the caller frees with
// CoTaskMemFree. An empty address gives a one-character buffer holding only the terminator.
HRESULT STDMETHODCALLTYPE args_uri(ICoreWebView2NavigationStartingEventArgs* self, LPWSTR* out) {
  ENGINE_CALL("NavigationStartingEventArgs::get_Uri");
  if (!out) return E_POINTER;
  const std::wstring& u = args_of(self)->uri;
  *out = static_cast<LPWSTR>(CoTaskMemAlloc((u.size() + 1) * sizeof(wchar_t)));
  if (!*out) return E_OUTOFMEMORY;
  std::wmemcpy(*out, u.c_str(), u.size() + 1);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE args_user(ICoreWebView2NavigationStartingEventArgs* self, BOOL* out) {
  ENGINE_CALL("NavigationStartingEventArgs::get_IsUserInitiated");
  if (!out) return E_POINTER;
  *out = args_of(self)->user;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE args_redirect(ICoreWebView2NavigationStartingEventArgs* self, BOOL* out) {
  ENGINE_CALL("NavigationStartingEventArgs::get_IsRedirected");
  if (!out) return E_POINTER;
  *out = args_of(self)->redirect;
  return S_OK;
}
// The last value written wins. navigation_starting reads it only after the handler has returned.
HRESULT STDMETHODCALLTYPE args_cancel(ICoreWebView2NavigationStartingEventArgs* self, BOOL v) {
  ENGINE_CALL("NavigationStartingEventArgs::put_Cancel");
  args_of(self)->cancel = v;
  return S_OK;
}
const ICoreWebView2NavigationStartingEventArgsVtbl* args_vtbl() {
  static ICoreWebView2NavigationStartingEventArgsVtbl v = [] {
    ICoreWebView2NavigationStartingEventArgsVtbl t;
    fill_unexpected(t);
    t.QueryInterface = args_query;
    t.AddRef = add_ref<ICoreWebView2NavigationStartingEventArgs>;
    t.Release = release<ICoreWebView2NavigationStartingEventArgs>;
    t.get_Uri = args_uri;
    t.get_IsUserInitiated = args_user;
    t.get_IsRedirected = args_redirect;
    t.put_Cancel = args_cancel;
    return t;
  }();
  return &v;
}

// `handled` stays FALSE unless the program sets it. new_window_requested logs "handled" or "opened
// by the engine" from it.
struct NewWindowArgs : Thing<ICoreWebView2NewWindowRequestedEventArgs> {
  using Thing::Thing;
  std::wstring uri;
  BOOL handled = FALSE;
};
NewWindowArgs* window_args_of(ICoreWebView2NewWindowRequestedEventArgs* self) {
  return static_cast<NewWindowArgs*>(owner(self));
}
HRESULT STDMETHODCALLTYPE window_args_query(ICoreWebView2NewWindowRequestedEventArgs* self,
                                            REFIID riid, void** out) {
  return answer_query(self, riid, out,
                      {IID_IUnknown, ICoreWebView2NewWindowRequestedEventArgs::iid});
}
HRESULT STDMETHODCALLTYPE window_args_uri(ICoreWebView2NewWindowRequestedEventArgs* self,
                                          LPWSTR* out) {
  ENGINE_CALL("NewWindowRequestedEventArgs::get_Uri");
  if (!out) return E_POINTER;
  const std::wstring& u = window_args_of(self)->uri;
  *out = static_cast<LPWSTR>(CoTaskMemAlloc((u.size() + 1) * sizeof(wchar_t)));
  if (!*out) return E_OUTOFMEMORY;
  std::wmemcpy(*out, u.c_str(), u.size() + 1);
  return S_OK;
}
// Only the final value counts, and it is read after Invoke returns.
HRESULT STDMETHODCALLTYPE window_args_handled(ICoreWebView2NewWindowRequestedEventArgs* self,
                                              BOOL v) {
  ENGINE_CALL("NewWindowRequestedEventArgs::put_Handled");
  window_args_of(self)->handled = v;
  return S_OK;
}
const ICoreWebView2NewWindowRequestedEventArgsVtbl* window_args_vtbl() {
  static ICoreWebView2NewWindowRequestedEventArgsVtbl v = [] {
    ICoreWebView2NewWindowRequestedEventArgsVtbl t;
    fill_unexpected(t);
    t.QueryInterface = window_args_query;
    t.AddRef = add_ref<ICoreWebView2NewWindowRequestedEventArgs>;
    t.Release = release<ICoreWebView2NewWindowRequestedEventArgs>;
    t.get_Uri = window_args_uri;
    t.put_Handled = window_args_handled;
    return t;
  }();
  return &v;
}

// --- page bridge: web messages ------------------------------------------------
// The test raises them through the command channel (below), with the source address
// and the body it chooses; what the program posts back is logged as "posted <json>".

// Keeps one reference to an interface and releases it at the end.
template <class I>
struct Held {
  I* p = nullptr;
  Held() = default;
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() { reset(nullptr); }
  // Adds a reference to the new pointer before releasing the old one. That way reset(p) with the
  // pointer already held never drops its count to 0 in between. reset(nullptr) just releases.
  void reset(I* next) {
    if (next) next->lpVtbl->AddRef(next);
    if (p) p->lpVtbl->Release(p);
    p = next;
  }
};

// Returns null when allocation fails, and callers turn that into E_OUTOFMEMORY. The caller owns
// the buffer.
LPWSTR engine_string(const std::wstring& text) {
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (out) std::wmemcpy(out, text.c_str(), text.size() + 1);
  return out;
}

// A JSON string literal of `text`, as the engine gives a string message as JSON.
std::wstring json_quoted(const std::wstring& text) {
  std::wstring out = L"\"";
  for (wchar_t c : text) {
    if (c == L'"' || c == L'\\') {
      out += L'\\';
      out += c;
    } else if (c < 0x20) {
      wchar_t esc[8];
      // The escape is six characters plus the terminator, which fits the 8-wide buffer.
      std::swprintf(esc, 8, L"\\u%04x", static_cast<unsigned>(c));
      out += esc;
    } else {
      out += c;
    }
  }
  return out + L"\"";
}

// Carries one raised message. When `text` is present, TryGetWebMessageAsString succeeds; otherwise
// it fails as the engine does for a non-string value.
struct MessageArgs : Thing<ICoreWebView2WebMessageReceivedEventArgs> {
  using Thing::Thing;
  std::wstring source;
  std::wstring json;                 // the message as JSON
  std::optional<std::wstring> text;  // the message, when the page posted a string
};
MessageArgs* message_args_of(ICoreWebView2WebMessageReceivedEventArgs* self) {
  return static_cast<MessageArgs*>(owner(self));
}
HRESULT STDMETHODCALLTYPE message_args_query(ICoreWebView2WebMessageReceivedEventArgs* self,
                                             REFIID riid, void** out) {
  return answer_query(self, riid, out,
                      {IID_IUnknown, ICoreWebView2WebMessageReceivedEventArgs::iid});
}
HRESULT STDMETHODCALLTYPE message_source(ICoreWebView2WebMessageReceivedEventArgs* self,
                                         LPWSTR* out) {
  ENGINE_CALL("WebMessageReceivedEventArgs::get_Source");
  if (!out) return E_POINTER;
  *out = engine_string(message_args_of(self)->source);
  return *out ? S_OK : E_OUTOFMEMORY;
}
HRESULT STDMETHODCALLTYPE message_json(ICoreWebView2WebMessageReceivedEventArgs* self,
                                       LPWSTR* out) {
  ENGINE_CALL("WebMessageReceivedEventArgs::get_WebMessageAsJson");
  if (!out) return E_POINTER;
  *out = engine_string(message_args_of(self)->json);
  return *out ? S_OK : E_OUTOFMEMORY;
}
HRESULT STDMETHODCALLTYPE message_text(ICoreWebView2WebMessageReceivedEventArgs* self,
                                       LPWSTR* out) {
  ENGINE_CALL("WebMessageReceivedEventArgs::TryGetWebMessageAsString");
  if (!out) return E_POINTER;
  *out = nullptr;
  const auto& text = message_args_of(self)->text;
  if (!text) return E_INVALIDARG;  // not a string message
  *out = engine_string(*text);
  return *out ? S_OK : E_OUTOFMEMORY;
}
const ICoreWebView2WebMessageReceivedEventArgsVtbl* message_args_vtbl() {
  static ICoreWebView2WebMessageReceivedEventArgsVtbl v = [] {
    ICoreWebView2WebMessageReceivedEventArgsVtbl t;
    fill_unexpected(t);
    t.QueryInterface = message_args_query;
    t.AddRef = add_ref<ICoreWebView2WebMessageReceivedEventArgs>;
    t.Release = release<ICoreWebView2WebMessageReceivedEventArgs>;
    t.get_Source = message_source;
    t.get_WebMessageAsJson = message_json;
    t.TryGetWebMessageAsString = message_text;
    return t;
  }();
  return &v;
}

// The one view, for the command channel; set while it lives.
struct View;
// The command channel reaches the view only through this pointer. It is null before the first view
// and after a view is destroyed, and run_command then answers "no view".
View* g_view = nullptr;
// A member of View. It registers the view on construction and clears the pointer on destruction,
// but only if it still points to that view.
struct ViewMark {
  View* self;
  explicit ViewMark(View* v) : self(v) { g_view = v; }
  ~ViewMark() {
    if (g_view == self) g_view = nullptr;  // a view made again after it may be the one
  }
};

// --- end of page bridge: web messages -------------------------------------------

// --- documents and processes: ContentLoading, SourceChanged, ProcessFailed ------------
// As the engine raises them: a navigation that goes ahead to a new document raises
// SourceChanged, then ContentLoading (logged "content-loading <address>"); one that
// becomes a download or brings no content (a 204) completes failed and leaves the
// document shown. ProcessFailed is raised on command; after the browser process has
// exited the controller is closed: it and its view refuse further work (logged "call on
// a closed view <method>"), until the program makes a new environment and controller.
// VELUNA_STAND_IN_NO_RESTART makes every environment after a browser-process exit fail.

bool g_browser_exited = false;

// How a navigation ends, once the program has let it go ahead.
enum class Outcome { NewDocument, Download, NoContent };

// `navigation_id` is taken from View::navigations when the navigation goes ahead, so ids count up
// from 1 for each view.
struct ContentLoadingArgs : Thing<ICoreWebView2ContentLoadingEventArgs> {
  using Thing::Thing;
  UINT64 navigation_id = 0;
};
HRESULT STDMETHODCALLTYPE content_args_query(ICoreWebView2ContentLoadingEventArgs* self,
                                             REFIID riid, void** out) {
  return answer_query(self, riid, out, {IID_IUnknown, ICoreWebView2ContentLoadingEventArgs::iid});
}
// Always reports a real page, never the engine's error page.
HRESULT STDMETHODCALLTYPE content_args_error_page(ICoreWebView2ContentLoadingEventArgs*,
                                                  BOOL* out) {
  ENGINE_CALL("ContentLoadingEventArgs::get_IsErrorPage");
  if (!out) return E_POINTER;
  *out = FALSE;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE content_args_id(ICoreWebView2ContentLoadingEventArgs* self, UINT64* out) {
  ENGINE_CALL("ContentLoadingEventArgs::get_NavigationId");
  if (!out) return E_POINTER;
  *out = static_cast<ContentLoadingArgs*>(owner(self))->navigation_id;
  return S_OK;
}
const ICoreWebView2ContentLoadingEventArgsVtbl* content_args_vtbl() {
  static ICoreWebView2ContentLoadingEventArgsVtbl v = [] {
    ICoreWebView2ContentLoadingEventArgsVtbl t;
    fill_unexpected(t);
    t.QueryInterface = content_args_query;
    t.AddRef = add_ref<ICoreWebView2ContentLoadingEventArgs>;
    t.Release = release<ICoreWebView2ContentLoadingEventArgs>;
    t.get_IsErrorPage = content_args_error_page;
    t.get_NavigationId = content_args_id;
    return t;
  }();
  return &v;
}

struct SourceChangedArgs : Thing<ICoreWebView2SourceChangedEventArgs> {
  using Thing::Thing;
  BOOL new_document = TRUE;
};
HRESULT STDMETHODCALLTYPE source_args_query(ICoreWebView2SourceChangedEventArgs* self, REFIID riid,
                                            void** out) {
  return answer_query(self, riid, out, {IID_IUnknown, ICoreWebView2SourceChangedEventArgs::iid});
}
HRESULT STDMETHODCALLTYPE source_args_new(ICoreWebView2SourceChangedEventArgs* self, BOOL* out) {
  ENGINE_CALL("SourceChangedEventArgs::get_IsNewDocument");
  if (!out) return E_POINTER;
  *out = static_cast<SourceChangedArgs*>(owner(self))->new_document;
  return S_OK;
}
const ICoreWebView2SourceChangedEventArgsVtbl* source_args_vtbl() {
  static ICoreWebView2SourceChangedEventArgsVtbl v = [] {
    ICoreWebView2SourceChangedEventArgsVtbl t;
    fill_unexpected(t);
    t.QueryInterface = source_args_query;
    t.AddRef = add_ref<ICoreWebView2SourceChangedEventArgs>;
    t.Release = release<ICoreWebView2SourceChangedEventArgs>;
    t.get_IsNewDocument = source_args_new;
    return t;
  }();
  return &v;
}

struct ProcessFailedArgs : Thing<ICoreWebView2ProcessFailedEventArgs> {
  using Thing::Thing;
  // Defaults to a render-process exit. process_failed_event overwrites it before raising.
  ProcessFailedKind kind = kRenderProcessExited;
};
HRESULT STDMETHODCALLTYPE failed_args_query(ICoreWebView2ProcessFailedEventArgs* self, REFIID riid,
                                            void** out) {
  // A runtime without the later revisions of these arguments.
  return answer_query(self, riid, out, {IID_IUnknown, ICoreWebView2ProcessFailedEventArgs::iid});
}
HRESULT STDMETHODCALLTYPE failed_args_kind(ICoreWebView2ProcessFailedEventArgs* self,
                                           ProcessFailedKind* out) {
  ENGINE_CALL("ProcessFailedEventArgs::get_ProcessFailedKind");
  if (!out) return E_POINTER;
  *out = static_cast<ProcessFailedArgs*>(owner(self))->kind;
  return S_OK;
}
const ICoreWebView2ProcessFailedEventArgsVtbl* failed_args_vtbl() {
  static ICoreWebView2ProcessFailedEventArgsVtbl v = [] {
    ICoreWebView2ProcessFailedEventArgsVtbl t;
    fill_unexpected(t);
    t.QueryInterface = failed_args_query;
    t.AddRef = add_ref<ICoreWebView2ProcessFailedEventArgs>;
    t.Release = release<ICoreWebView2ProcessFailedEventArgs>;
    t.get_ProcessFailedKind = failed_args_kind;
    return t;
  }();
  return &v;
}

// Raises one event through a registered handler, the arguments released after. The
// sender lives through the call, whatever the handler lets go of.
template <class H, class Sender, class A>
void raise(const Held<H>& handler, Sender* sender, A* args) {
  // Without a registered handler the arguments are still released, so the object counted in g_live
  // goes away either way.
  if (handler.p) {
    H* h = handler.p;
    // The extra reference keeps the handler alive even if it unregisters itself during Invoke.
    h->lpVtbl->AddRef(h);
    sender->lpVtbl->AddRef(sender);
    h->lpVtbl->Invoke(h, sender, args->iface());
    sender->lpVtbl->Release(sender);
    h->lpVtbl->Release(h);
  }
  // Drops the creation reference. A handler that took its own AddRef keeps the arguments alive
  // past this point.
  args->iface()->lpVtbl->Release(args->iface());
}

// --- end of documents and processes -----------------------------------------------------

// --- the web view (ICoreWebView2 up to ICoreWebView2_4) ---------------------

struct View : Thing<ICoreWebView2> {
  using Thing::Thing;
  // Raw owned pointers, released in ~View and whenever a handler is replaced or removed. The Held
  // members below release theirs on their own.
  ICoreWebView2NavigationStartingEventHandler* navigation = nullptr;  // owned reference
  ICoreWebView2NewWindowRequestedEventHandler* new_window = nullptr;  // owned reference
  // The navigation table is played once per view, after the first Navigate's start page. Later
  // Navigate calls do not play it again.
  bool table_played = false;
  // Downloads (see the downloads block below).
  ICoreWebView2DownloadStartingEventHandler* download = nullptr;  // owned reference
  // Set only once a DownloadStarting handler is there to play to. A Navigate made before
  // registration leaves the table for a later Navigate.
  bool downloads_played = false;
  // --- page bridge: the top document's address and the web-message handler
  std::wstring source;
  // The WebMessageReceived handler, if any. web_message_received answers E_FAIL while it is empty.
  Held<ICoreWebView2WebMessageReceivedEventHandler> web_message;
  // Declared after the fields that the command channel uses, so g_view is set only once they are
  // constructed.
  ViewMark mark{this};
  // --- documents and processes
  Held<ICoreWebView2ContentLoadingEventHandler> content_loading;
  Held<ICoreWebView2SourceChangedEventHandler> source_changed;
  Held<ICoreWebView2ProcessFailedEventHandler> process_failed;
  // Counts every navigation that goes ahead, including ones that end as a download or with no
  // content, so ContentLoading ids can skip numbers.
  UINT64 navigations = 0;
  bool closed_by_engine = false;  // the browser process has exited
  // Page scripts whose registration has not completed (or failed): a document made
  // while any is left may load without them.
  int scripts_pending = 0;

  // Once the program has let a navigation go ahead.
  void navigation_goes_ahead(const std::wstring& uri, Outcome outcome, bool source_changes) {
    // Takes the id before the outcome is known, so a failed outcome still uses one up.
    const UINT64 id = ++navigations;
    // A download or a 204 raises neither SourceChanged nor ContentLoading. It logs only the failed
    // completion, and `source` keeps the previous address.
    if (outcome != Outcome::NewDocument) {
      log("navigation-completed " + utf8(uri.c_str()) + " failed");
      return;  // the document shown stays
    }
    // Any registration still pending at this point logs "scripts missed". The program's test fails
    // on that line, so the program must wait for both completions before navigating.
    if (scripts_pending > 0) log("scripts missed " + utf8(uri.c_str()));
    // Updates `source` before raising SourceChanged, so a handler that calls get_Source sees the
    // new address.
    if (source_changes) {
      source = uri;
      auto* changed = new SourceChangedArgs(source_args_vtbl(), "source-changed args");
      raise(source_changed, iface(), changed);
    }
    // The "content-loading" line is logged before the handler runs, so it comes before anything
    // the handler logs.
    auto* loading = new ContentLoadingArgs(content_args_vtbl(), "content-loading args");
    loading->navigation_id = id;
    log("content-loading " + utf8(uri.c_str()));
    raise(content_loading, iface(), loading);
    // Logged after the ContentLoading handler has returned.
    log("navigation-completed " + utf8(uri.c_str()) + " succeeded");
  }

  // ProcessFailed of the kind given; the browser process's end closes the controller.
  void process_failed_event(ProcessFailedKind kind) {
    // Raised arguments are freed by raise() whether or not a handler is registered.
    auto* args = new ProcessFailedArgs(failed_args_vtbl(), "process-failed args");
    args->kind = kind;
    // A browser exit marks the view closed before the event is raised, so a handler that calls
    // Navigate, ExecuteScript or PostWebMessageAsJson already gets kClosedState. g_browser_exited
    // lets VELUNA_STAND_IN_NO_RESTART fail every later environment.
    if (kind == kBrowserProcessExited) {
      closed_by_engine = true;
      g_browser_exited = true;
    }
    log(std::string("process-failed ") + (kind == kBrowserProcessExited ? "browser" : "render"));
    raise(process_failed, iface(), args);
  }
  // --- end of documents and processes

  // Raises WebMessageReceived as the top document posting `text` (a string message) or
  // `json` (any other value); refused from a thread other than the engine's.
  HRESULT web_message_received(const std::wstring& from, const std::optional<std::wstring>& text,
                               const std::wstring& json) {
    // A member returning HRESULT, so the macro works here. run_command turns RPC_E_WRONG_THREAD
    // into a "refused 0x…" answer.
    ENGINE_CALL("raise WebMessageReceived");
    if (!web_message.p) return E_FAIL;
    auto* args = new MessageArgs(message_args_vtbl(), "web-message args");
    args->source = from;
    args->text = text;
    // A string message's JSON form is its quoted literal: text hi gives "hi" with the quotes. A
    // non-string message passes the JSON given in the command.
    args->json = text ? json_quoted(*text) : json;
    // The extra reference keeps the handler alive if it unregisters itself during Invoke.
    ICoreWebView2WebMessageReceivedEventHandler* handler = web_message.p;
    handler->lpVtbl->AddRef(handler);
    handler->lpVtbl->Invoke(handler, iface(), args->iface());
    handler->lpVtbl->Release(handler);
    args->iface()->lpVtbl->Release(args->iface());
    return S_OK;
  }
  // --- end of page bridge
  ~View() override {
    // Only the raw handler pointers are released here. The Held members and the ViewMark run their
    // own destructors after this body.
    if (download) download->lpVtbl->Release(download);
    if (navigation) navigation->lpVtbl->Release(navigation);
    if (new_window) new_window->lpVtbl->Release(new_window);
  }

  // Raises NewWindowRequested; unhandled, the engine would open a window of its own.
  void new_window_requested(const std::wstring& uri) {
    // With no handler registered nothing happens and nothing is logged.
    if (!new_window) return;
    auto* args = new NewWindowArgs(window_args_vtbl(), "new-window args");
    args->uri = uri;
    ICoreWebView2NewWindowRequestedEventHandler* handler = new_window;
    handler->lpVtbl->AddRef(handler);
    handler->lpVtbl->Invoke(handler, iface(), args->iface());
    handler->lpVtbl->Release(handler);
    // Logged after the handler returns. A popup that loads in the main window therefore logs its
    // "navigate" first and "new-window … handled" after it, the order the program's test expects.
    log("new-window " + utf8(uri.c_str()) + (args->handled ? " handled" : " opened by the engine"));
    args->iface()->lpVtbl->Release(args->iface());
  }

  // Raises NavigationStarting and records the program's answer; a navigation let go
  // ahead ends as `outcome` says. Tells whether it went ahead.
  bool navigation_starting(const std::wstring& uri, bool user, bool redirect,
                           Outcome outcome = Outcome::NewDocument) {
    // With no handler, there is no one to cancel the navigation, so it goes ahead.
    if (!navigation) {
      navigation_goes_ahead(uri, outcome, true);
      return true;
    }
    auto* args = new NavigationArgs(args_vtbl(), "navigation args");
    args->uri = uri;
    args->user = user;
    args->redirect = redirect;
    ICoreWebView2NavigationStartingEventHandler* handler = navigation;
    handler->lpVtbl->AddRef(handler);
    handler->lpVtbl->Invoke(handler, iface(), args->iface());
    handler->lpVtbl->Release(handler);
    // Logged after Invoke, so the program's own log lines from inside the handler come first.
    log("navigation " + utf8(uri.c_str()) + (args->cancel ? " cancelled" : " allowed"));
    // `cancel` is read before the release, because the release may delete the arguments.
    const bool goes_ahead = !args->cancel;
    args->iface()->lpVtbl->Release(args->iface());
    if (goes_ahead) navigation_goes_ahead(uri, outcome, true);
    return goes_ahead;
  }

  // The table of VELUNA_STAND_IN_NAVIGATIONS: lines "<address>\t<user 0|1>\t<redirect 0|1>".
  void play_table() {
    // Sets the flag before reading the file, so a missing or unreadable table is never retried.
    if (table_played) return;
    table_played = true;
    wchar_t path[MAX_PATH];
    DWORD n = GetEnvironmentVariableW(L"VELUNA_STAND_IN_NAVIGATIONS", path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    std::string text;
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(f, buf, sizeof buf, &got, nullptr) && got > 0) text.append(buf, got);
    CloseHandle(f);
    std::size_t at = 0;
    // Splits the text on \n, so a final line without a newline is still read. A line needs at
    // least two tabs, otherwise it is skipped; blank lines are skipped too.
    while (at < text.size()) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(at, end - at);
      at = end + 1;
      // `t2` stays npos whenever `t1` is, so a single npos check covers both missing tabs.
      std::size_t t1 = line.find('\t'), t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
      if (t2 == std::string::npos) continue;
      std::string address = line.substr(0, t1);
      // The address is UTF-8 in the file and is widened for the engine's interfaces.
      int wn = MultiByteToWideChar(CP_UTF8, 0, address.data(), static_cast<int>(address.size()),
                                   nullptr, 0);
      std::wstring wide(wn, L'\0');
      MultiByteToWideChar(CP_UTF8, 0, address.data(), static_cast<int>(address.size()), wide.data(),
                          wn);
      constexpr wchar_t kNewWindow[] = L"new-window ";
      // A "new-window " prefix raises NewWindowRequested with the rest as its address. Any other
      // line raises NavigationStarting, reading `user` from the character after the first tab and
      // `redirect` from the one after the second. For example, "about:blank\t0\t0" is neither
      // user-initiated nor a redirect.
      if (wide.rfind(kNewWindow, 0) == 0)
        new_window_requested(wide.substr(std::size(kNewWindow) - 1));
      else
        navigation_starting(wide, line[t1 + 1] == '1', line[t2 + 1] == '1');
    }
  }
};
// The static_cast is valid because only View objects use view_vtbl().
View* view_of(ICoreWebView2* self) { return static_cast<View*>(owner(self)); }

// --- documents and processes: the view's side ---------------------------------------
const HRESULT kClosedState = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
// Work asked of a view whose browser process has gone.
bool closed_view(ICoreWebView2* self, const char* method) {
  // Only a browser-process exit sets the flag, so a view whose controller was merely closed passes
  // this check.
  if (!view_of(self)->closed_by_engine) return false;
  log(std::string("call on a closed view ") + method);
  return true;
}
// Each event has a fixed token number. Adding again replaces the previous handler. remove_handler
// accepts only that number, and only while a handler is held; anything else gets E_INVALIDARG.
template <class H>
HRESULT add_handler(ICoreWebView2* self, Held<H> View::*slot, H* handler,
                    EventRegistrationToken* token, INT64 value, const char* name) {
  if (!handler || !token) return E_POINTER;
  (view_of(self)->*slot).reset(handler);
  token->value = value;
  log(std::string("add_") + name);
  return S_OK;
}
template <class H>
HRESULT remove_handler(ICoreWebView2* self, Held<H> View::*slot, EventRegistrationToken token,
                       INT64 value, const char* name) {
  Held<H>& held = view_of(self)->*slot;
  // A second removal, or a wrong token, is refused without logging.
  if (token.value != value || !held.p) return E_INVALIDARG;
  held.reset(nullptr);
  log(std::string("remove_") + name);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE add_content_loading(ICoreWebView2* self,
                                              ICoreWebView2ContentLoadingEventHandler* handler,
                                              EventRegistrationToken* token) {
  ENGINE_CALL("add_ContentLoading");
  return add_handler(self, &View::content_loading, handler, token, 9, "ContentLoading");
}
HRESULT STDMETHODCALLTYPE remove_content_loading(ICoreWebView2* self,
                                                 EventRegistrationToken token) {
  ENGINE_CALL("remove_ContentLoading");
  return remove_handler(self, &View::content_loading, token, 9, "ContentLoading");
}
HRESULT STDMETHODCALLTYPE add_source_changed(ICoreWebView2* self,
                                             ICoreWebView2SourceChangedEventHandler* handler,
                                             EventRegistrationToken* token) {
  ENGINE_CALL("add_SourceChanged");
  return add_handler(self, &View::source_changed, handler, token, 11, "SourceChanged");
}
HRESULT STDMETHODCALLTYPE remove_source_changed(ICoreWebView2* self, EventRegistrationToken token) {
  ENGINE_CALL("remove_SourceChanged");
  return remove_handler(self, &View::source_changed, token, 11, "SourceChanged");
}
HRESULT STDMETHODCALLTYPE add_process_failed(ICoreWebView2* self,
                                             ICoreWebView2ProcessFailedEventHandler* handler,
                                             EventRegistrationToken* token) {
  ENGINE_CALL("add_ProcessFailed");
  return add_handler(self, &View::process_failed, handler, token, 25, "ProcessFailed");
}
HRESULT STDMETHODCALLTYPE remove_process_failed(ICoreWebView2* self, EventRegistrationToken token) {
  ENGINE_CALL("remove_ProcessFailed");
  return remove_handler(self, &View::process_failed, token, 25, "ProcessFailed");
}
// The document shown loads again: a new document at the same address.
HRESULT STDMETHODCALLTYPE reload(ICoreWebView2* self) {
  // Logs "reload" at call time. The navigation itself starts on a later turn of the message loop.
  ENGINE_CALL("Reload");
  if (closed_view(self, "Reload")) return kClosedState;
  log("reload");
  // The reference keeps the view alive until the queued job has run, even if the program releases
  // it first.
  self->lpVtbl->AddRef(self);
  later([self] {
    View* v = view_of(self);
    // Reloads the current `source` as a new, non-user navigation through the normal
    // NavigationStarting path, so the program's policy decides again.
    v->navigation_starting(v->source, false, false);
    self->lpVtbl->Release(self);
  });
  return S_OK;
}
// --- end of documents and processes: the view's side

// --- downloads (DownloadStarting, the operation's StateChanged, ExecuteScript) ---
//
// VELUNA_STAND_IN_DOWNLOADS names a table of downloads raised after the start page
// (after the navigation table), one a line: "<address>\t<suggested name>\t<outcome>",
// outcome "completed", "interrupted", "paused" (paused, then completed) or "pending"
// (still running at exit). The proposed result path is the folder named by
// VELUNA_STAND_IN_DOWNLOAD_FOLDER joined with the suggested name as it is, uncleaned, so
// that only the program's own cleaning keeps the file in its folder. A completed
// download creates its file (content: the address) and never replaces one. Logged:
// "download <address> result <path> handled <0|1> cancel <0|1> deferral <none|completed>",
// then "download <address> completed <path>" / "interrupted" / "paused", and every
// ExecuteScript as "execute <script>".
// Outcome "result-refused": put_ResultFilePath fails, as for a path the engine rejects.

std::wstring wide_of(const std::string& s) {
  // An empty input gives an empty result, since the size call then returns 0.
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// One download. Its state and handler are reported through the operation interface handed to the
// program.
struct Operation : Thing<ICoreWebView2DownloadOperation> {
  using Thing::Thing;
  std::wstring uri, result;
  // Starts in progress. Only finish_download moves it on, so an outcome it does not handle stays
  // in progress.
  DownloadState state = kDownloadInProgress;
  DownloadInterruptReason reason = kInterruptNone;
  ICoreWebView2StateChangedEventHandler* changed = nullptr;  // owned reference
  ~Operation() override {
    if (changed) changed->lpVtbl->Release(changed);
  }
  // Stores the new state before invoking, so the handler's get_State and get_InterruptReason calls
  // see it. The handler's arguments are null.
  void set_state(DownloadState s, DownloadInterruptReason r) {
    state = s;
    reason = r;
    if (!changed) return;
    ICoreWebView2StateChangedEventHandler* handler = changed;
    handler->lpVtbl->AddRef(handler);
    handler->lpVtbl->Invoke(handler, iface(), nullptr);
    handler->lpVtbl->Release(handler);
  }
};
Operation* operation_of(ICoreWebView2DownloadOperation* self) {
  return static_cast<Operation*>(owner(self));
}
HRESULT STDMETHODCALLTYPE operation_query(ICoreWebView2DownloadOperation* self, REFIID riid,
                                          void** out) {
  return answer_query(self, riid, out, {IID_IUnknown, ICoreWebView2DownloadOperation::iid});
}
HRESULT STDMETHODCALLTYPE operation_add_changed(ICoreWebView2DownloadOperation* self,
                                                ICoreWebView2StateChangedEventHandler* handler,
                                                EventRegistrationToken* token) {
  ENGINE_CALL("DownloadOperation::add_StateChanged");
  // Adding again replaces the previous handler. The token is always 21.
  if (!handler || !token) return E_POINTER;
  Operation* o = operation_of(self);
  if (o->changed) o->changed->lpVtbl->Release(o->changed);
  handler->lpVtbl->AddRef(handler);
  o->changed = handler;
  token->value = 21;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE operation_remove_changed(ICoreWebView2DownloadOperation* self,
                                                   EventRegistrationToken token) {
  ENGINE_CALL("DownloadOperation::remove_StateChanged");
  Operation* o = operation_of(self);
  // Refuses a wrong token or a second removal with E_INVALIDARG. Only a real removal logs
  // "unwatched".
  if (token.value != 21 || !o->changed) return E_INVALIDARG;
  o->changed->lpVtbl->Release(o->changed);
  o->changed = nullptr;
  log("download " + utf8(o->uri.c_str()) + " unwatched");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE operation_uri(ICoreWebView2DownloadOperation* self, LPWSTR* out) {
  ENGINE_CALL("DownloadOperation::get_Uri");
  if (!out) return E_POINTER;
  *out = engine_string(operation_of(self)->uri);
  return *out ? S_OK : E_OUTOFMEMORY;
}
HRESULT STDMETHODCALLTYPE operation_result(ICoreWebView2DownloadOperation* self, LPWSTR* out) {
  ENGINE_CALL("DownloadOperation::get_ResultFilePath");
  if (!out) return E_POINTER;
  *out = engine_string(operation_of(self)->result);
  return *out ? S_OK : E_OUTOFMEMORY;
}
HRESULT STDMETHODCALLTYPE operation_state(ICoreWebView2DownloadOperation* self,
                                          DownloadState* out) {
  ENGINE_CALL("DownloadOperation::get_State");
  if (!out) return E_POINTER;
  *out = operation_of(self)->state;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE operation_reason(ICoreWebView2DownloadOperation* self,
                                           DownloadInterruptReason* out) {
  ENGINE_CALL("DownloadOperation::get_InterruptReason");
  if (!out) return E_POINTER;
  *out = operation_of(self)->reason;
  return S_OK;
}
const ICoreWebView2DownloadOperationVtbl* operation_vtbl() {
  static ICoreWebView2DownloadOperationVtbl v = [] {
    ICoreWebView2DownloadOperationVtbl t;
    fill_unexpected(t);
    t.QueryInterface = operation_query;
    t.AddRef = add_ref<ICoreWebView2DownloadOperation>;
    t.Release = release<ICoreWebView2DownloadOperation>;
    t.add_StateChanged = operation_add_changed;
    t.remove_StateChanged = operation_remove_changed;
    t.get_Uri = operation_uri;
    t.get_ResultFilePath = operation_result;
    t.get_State = operation_state;
    t.get_InterruptReason = operation_reason;
    return t;
  }();
  return &v;
}

struct DownloadArgs : Thing<ICoreWebView2DownloadStartingEventArgs> {
  using Thing::Thing;
  // Released in the destructor. The Operation therefore lives at least as long as the arguments,
  // plus any references the program took.
  Operation* operation = nullptr;  // owned reference
  std::wstring result;
  // `cancel` and `handled` keep whatever the program last wrote. go_on reads them once the
  // decision is final.
  BOOL cancel = FALSE, handled = FALSE;
  // Set for outcome "result-refused". put_ResultFilePath then fails and the proposal stays.
  bool refuse_result = false;
  // `invoked` is set after the handler returns, and `went_on` guards go_on so it runs at most
  // once.
  bool deferral_taken = false, deferral_completed = false, invoked = false, went_on = false;
  std::function<void(DownloadArgs*)> go_on;  // once the program has decided
  ~DownloadArgs() override {
    if (operation) operation->iface()->lpVtbl->Release(operation->iface());
  }
  // Runs go_on once the handler has returned and, if a deferral was taken, once it is complete,
  // whichever of the two comes last. A deferral completed inside Invoke finds `invoked` false and
  // does nothing; download_starting then goes on right after Invoke.
  void maybe_go_on() {
    if (went_on || !invoked || (deferral_taken && !deferral_completed)) return;
    went_on = true;
    go_on(this);
  }
};
DownloadArgs* download_args_of(ICoreWebView2DownloadStartingEventArgs* self) {
  return static_cast<DownloadArgs*>(owner(self));
}

struct Deferral : Thing<ICoreWebView2Deferral> {
  using Thing::Thing;
  // Holds the reference added in download_args_deferral. The arguments therefore outlive
  // download_starting's release until the deferral itself is released.
  DownloadArgs* args = nullptr;  // owned reference
  ~Deferral() override {
    if (args) args->iface()->lpVtbl->Release(args->iface());
  }
};
HRESULT STDMETHODCALLTYPE deferral_query(ICoreWebView2Deferral* self, REFIID riid, void** out) {
  return answer_query(self, riid, out, {IID_IUnknown, ICoreWebView2Deferral::iid});
}
HRESULT STDMETHODCALLTYPE deferral_complete(ICoreWebView2Deferral* self) {
  ENGINE_CALL("Deferral::Complete");
  auto* d = static_cast<Deferral*>(owner(self));
  // A second Complete fails with E_FAIL and does not run go_on again.
  if (!d->args || d->args->deferral_completed) return E_FAIL;  // completed twice
  d->args->deferral_completed = true;
  d->args->maybe_go_on();
  return S_OK;
}
const ICoreWebView2DeferralVtbl* deferral_vtbl() {
  static ICoreWebView2DeferralVtbl v = [] {
    ICoreWebView2DeferralVtbl t;
    fill_unexpected(t);
    t.QueryInterface = deferral_query;
    t.AddRef = add_ref<ICoreWebView2Deferral>;
    t.Release = release<ICoreWebView2Deferral>;
    t.Complete = deferral_complete;
    return t;
  }();
  return &v;
}

HRESULT STDMETHODCALLTYPE download_args_query(ICoreWebView2DownloadStartingEventArgs* self,
                                              REFIID riid, void** out) {
  return answer_query(self, riid, out, {IID_IUnknown, ICoreWebView2DownloadStartingEventArgs::iid});
}
// Always has an operation, because download_starting sets one before raising the event. The caller
// receives its own reference.
HRESULT STDMETHODCALLTYPE download_args_operation(ICoreWebView2DownloadStartingEventArgs* self,
                                                  ICoreWebView2DownloadOperation** out) {
  ENGINE_CALL("DownloadStartingEventArgs::get_DownloadOperation");
  if (!out) return E_POINTER;
  *out = download_args_of(self)->operation->iface();
  (*out)->lpVtbl->AddRef(*out);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE download_args_cancel(ICoreWebView2DownloadStartingEventArgs* self,
                                               BOOL v) {
  ENGINE_CALL("DownloadStartingEventArgs::put_Cancel");
  download_args_of(self)->cancel = v;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE download_args_get_result(ICoreWebView2DownloadStartingEventArgs* self,
                                                   LPWSTR* out) {
  ENGINE_CALL("DownloadStartingEventArgs::get_ResultFilePath");
  if (!out) return E_POINTER;
  *out = engine_string(download_args_of(self)->result);
  return *out ? S_OK : E_OUTOFMEMORY;
}
HRESULT STDMETHODCALLTYPE download_args_put_result(ICoreWebView2DownloadStartingEventArgs* self,
                                                   LPCWSTR path) {
  ENGINE_CALL("DownloadStartingEventArgs::put_ResultFilePath");
  // A refused path is not stored. The proposal then stays as the result that go_on logs.
  if (!path || download_args_of(self)->refuse_result) return E_INVALIDARG;
  download_args_of(self)->result = path;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE download_args_handled(ICoreWebView2DownloadStartingEventArgs* self,
                                                BOOL v) {
  ENGINE_CALL("DownloadStartingEventArgs::put_Handled");
  download_args_of(self)->handled = v;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE download_args_deferral(ICoreWebView2DownloadStartingEventArgs* self,
                                                 ICoreWebView2Deferral** out) {
  ENGINE_CALL("DownloadStartingEventArgs::GetDeferral");
  if (!out) return E_POINTER;
  DownloadArgs* a = download_args_of(self);
  // Only one deferral may be taken per event. A second request gets E_FAIL.
  if (a->deferral_taken) return E_FAIL;
  a->deferral_taken = true;
  auto* d = new Deferral(deferral_vtbl(), "deferral");
  d->args = a;
  // This reference belongs to the Deferral, which drops it in its destructor.
  self->lpVtbl->AddRef(self);
  *out = d->iface();
  return S_OK;
}
const ICoreWebView2DownloadStartingEventArgsVtbl* download_args_vtbl() {
  static ICoreWebView2DownloadStartingEventArgsVtbl v = [] {
    ICoreWebView2DownloadStartingEventArgsVtbl t;
    fill_unexpected(t);
    t.QueryInterface = download_args_query;
    t.AddRef = add_ref<ICoreWebView2DownloadStartingEventArgs>;
    t.Release = release<ICoreWebView2DownloadStartingEventArgs>;
    t.get_DownloadOperation = download_args_operation;
    t.put_Cancel = download_args_cancel;
    t.get_ResultFilePath = download_args_get_result;
    t.put_ResultFilePath = download_args_put_result;
    t.put_Handled = download_args_handled;
    t.GetDeferral = download_args_deferral;
    return t;
  }();
  return &v;
}

// The engine writes the file: a new one only.
bool write_download(Operation* o) {
  // CREATE_NEW fails when the file already exists, so an earlier file is never replaced. The
  // failure is logged with the system error code, such as 80 for a file that exists.
  HANDLE f = CreateFileW(o->result.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) {
    log("download " + utf8(o->uri.c_str()) + " could not create " + utf8(o->result.c_str()) +
        " (error " + std::to_string(GetLastError()) + ")");
    return false;
  }
  const std::string body = utf8(o->uri.c_str());
  DWORD written = 0;
  WriteFile(f, body.data(), static_cast<DWORD>(body.size()), &written, nullptr);
  CloseHandle(f);
  return true;
}

void finish_download(Operation* o, const std::string& outcome) {
  const std::string uri = utf8(o->uri.c_str());
  // "interrupted" reports a network failure. "paused" reports a user pause, then completes on the
  // next turn of the loop. Outcomes not handled here, such as "pending" and "result-refused",
  // leave the operation in progress.
  if (outcome == "interrupted") {
    log("download " + uri + " interrupted");
    o->set_state(kDownloadInterrupted, kInterruptNetworkFailed);
  } else if (outcome == "paused") {
    log("download " + uri + " paused");
    o->set_state(kDownloadInterrupted, kInterruptUserPaused);
    // The reference keeps the operation alive until the queued completion has run.
    o->iface()->lpVtbl->AddRef(o->iface());
    later([o] {
      finish_download(o, "completed");
      o->iface()->lpVtbl->Release(o->iface());
    });
  } else if (outcome == "completed") {
    // When the file cannot be created, the operation ends interrupted with reason none, and no
    // "completed" line is logged.
    if (!write_download(o)) return o->set_state(kDownloadInterrupted, kInterruptNone);
    log("download " + uri + " completed " + utf8(o->result.c_str()));
    o->set_state(kDownloadCompleted, kInterruptNone);
  }
  // "pending": still in progress when the program ends.
}

// Returns an empty string for an unset variable, a path too long for the buffer, a file that
// cannot be opened or an empty file. Callers treat all of these alike.
std::string read_env_file(const wchar_t* variable) {
  wchar_t path[MAX_PATH];
  DWORD n = GetEnvironmentVariableW(variable, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return {};
  HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return {};
  std::string text;
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(f, buf, sizeof buf, &got, nullptr) && got > 0) text.append(buf, got);
  CloseHandle(f);
  return text;
}

// Raises DownloadStarting; what the program decided takes effect once it has returned
// and completed its deferral, if it took one.
void download_starting(View* v, const std::wstring& uri, const std::wstring& proposal,
                       const std::string& outcome) {
  // Callers must make sure v->download is set, since it is invoked without a check. Both callers
  // test it first.
  auto* o = new Operation(operation_vtbl(), "download operation");
  o->uri = uri;
  auto* args = new DownloadArgs(download_args_vtbl(), "download args");
  args->operation = o;  // the creation's reference
  args->result = proposal;
  args->refuse_result = outcome == "result-refused";
  // Logs the final decision. A cancel stops here. Otherwise the decided path is copied into the
  // operation, and the outcome runs on a later turn with the operation kept alive; `outcome` is
  // captured by value.
  args->go_on = [outcome](DownloadArgs* a) {
    Operation* op = a->operation;
    log("download " + utf8(op->uri.c_str()) + " result " + utf8(a->result.c_str()) + " handled " +
        (a->handled ? "1" : "0") + " cancel " + (a->cancel ? "1" : "0") + " deferral " +
        (a->deferral_taken ? "completed" : "none"));
    if (a->cancel) return;
    op->result = a->result;
    op->iface()->lpVtbl->AddRef(op->iface());
    later([op, outcome] {
      finish_download(op, outcome);
      op->iface()->lpVtbl->Release(op->iface());
    });
  };
  ICoreWebView2DownloadStartingEventHandler* handler = v->download;
  handler->lpVtbl->AddRef(handler);
  handler->lpVtbl->Invoke(handler, v->iface(), args->iface());
  handler->lpVtbl->Release(handler);
  // Set only after Invoke, so a deferral completed during Invoke cannot go on early.
  args->invoked = true;
  args->maybe_go_on();
  // Drops the creation reference. A deferral still pending keeps the arguments alive until the
  // program completes and releases it.
  args->iface()->lpVtbl->Release(args->iface());
}

void play_downloads(View* v) {
  // The flag is set only when a handler exists to raise to.
  if (v->downloads_played || !v->download) return;
  v->downloads_played = true;
  const std::string text = read_env_file(L"VELUNA_STAND_IN_DOWNLOADS");
  if (text.empty()) return;
  wchar_t folder[MAX_PATH];
  DWORD n = GetEnvironmentVariableW(L"VELUNA_STAND_IN_DOWNLOAD_FOLDER", folder, MAX_PATH);
  // Without a folder nothing is raised, and the missing variable is logged.
  if (n == 0 || n >= MAX_PATH) return log("downloads need VELUNA_STAND_IN_DOWNLOAD_FOLDER");
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const std::size_t t1 = line.find('\t'), t2 = line.rfind('\t');
    if (t1 == std::string::npos || t2 == t1) continue;
    download_starting(v, wide_of(line.substr(0, t1)),
                      std::wstring(folder) + L"\\" + wide_of(line.substr(t1 + 1, t2 - t1 - 1)),
                      line.substr(t2 + 1));
  }
}

HRESULT STDMETHODCALLTYPE add_download(ICoreWebView2_4* self,
                                       ICoreWebView2DownloadStartingEventHandler* handler,
                                       EventRegistrationToken* token) {
  ENGINE_CALL("add_DownloadStarting");
  if (!handler || !token) return E_POINTER;
  // Every interface of the view is the same Box pointer, so the revision-4 pointer can be read as
  // the base interface.
  View* v = view_of(reinterpret_cast<ICoreWebView2*>(self));
  if (v->download) v->download->lpVtbl->Release(v->download);
  handler->lpVtbl->AddRef(handler);
  v->download = handler;
  // The token number equals ContentLoading's, but each removal checks only its own slot.
  token->value = 9;
  log("add_DownloadStarting");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE remove_download(ICoreWebView2_4* self, EventRegistrationToken token) {
  ENGINE_CALL("remove_DownloadStarting");
  View* v = view_of(reinterpret_cast<ICoreWebView2*>(self));
  if (token.value != 9 || !v->download) return E_INVALIDARG;
  v->download->lpVtbl->Release(v->download);
  v->download = nullptr;
  log("remove_DownloadStarting");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE execute_script(ICoreWebView2* self, LPCWSTR script,
                                         ICoreWebView2ExecuteScriptCompletedHandler* handler) {
  ENGINE_CALL("ExecuteScript");
  // A null script is refused before the closed check; otherwise a closed view answers
  // kClosedState.
  if (!script) return E_INVALIDARG;
  if (closed_view(self, "ExecuteScript")) return kClosedState;
  log("execute " + utf8(script));
  // The completion arrives on a later turn of the loop, always S_OK with the JSON result "null".
  // The extra reference keeps the handler alive until then.
  if (handler) {
    handler->lpVtbl->AddRef(handler);
    later([handler] {
      handler->lpVtbl->Invoke(handler, S_OK, L"null");
      handler->lpVtbl->Release(handler);
    });
  }
  (void)self;
  return S_OK;
}

// --- end of downloads ---------------------------------------------------------
// --- page bridge: the view's side ------------------------------------------------
HRESULT STDMETHODCALLTYPE view_source(ICoreWebView2* self, LPWSTR* out) {
  ENGINE_CALL("get_Source");
  if (!out) return E_POINTER;
  *out = engine_string(view_of(self)->source);
  return *out ? S_OK : E_OUTOFMEMORY;
}
HRESULT STDMETHODCALLTYPE post_json(ICoreWebView2* self, LPCWSTR json) {
  // Each posted message is logged as "posted <json>" as given, with no parsing.
  ENGINE_CALL("PostWebMessageAsJson");
  if (!json) return E_INVALIDARG;
  if (closed_view(self, "PostWebMessageAsJson")) return kClosedState;
  log("posted " + utf8(json));
  return S_OK;
}
HRESULT STDMETHODCALLTYPE add_web_message(ICoreWebView2* self,
                                          ICoreWebView2WebMessageReceivedEventHandler* handler,
                                          EventRegistrationToken* token) {
  ENGINE_CALL("add_WebMessageReceived");
  if (!handler || !token) return E_POINTER;
  view_of(self)->web_message.reset(handler);
  // Adding again replaces the previous handler through Held::reset. The token is always 34.
  token->value = 34;
  log("add_WebMessageReceived");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE remove_web_message(ICoreWebView2* self, EventRegistrationToken token) {
  ENGINE_CALL("remove_WebMessageReceived");
  View* v = view_of(self);
  if (token.value != 34 || !v->web_message.p) return E_INVALIDARG;
  v->web_message.reset(nullptr);
  log("remove_WebMessageReceived");
  return S_OK;
}
// --- end of page bridge: the view's side

HRESULT STDMETHODCALLTYPE view_query(ICoreWebView2* self, REFIID riid, void** out) {
  // Answers ICoreWebView2_4 with the same pointer. This works because the view's table is an
  // ICoreWebView2_4Vtbl whose start is the base table.
  return answer_query(self, riid, out, {IID_IUnknown, ICoreWebView2::iid, ICoreWebView2_4::iid});
}
HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2*, ICoreWebView2Settings** out) {
  ENGINE_CALL("get_Settings");
  if (!out) return E_POINTER;
  *out = (new Thing<ICoreWebView2Settings>(settings_vtbl(), "settings"))->iface();
  return S_OK;
}
HRESULT STDMETHODCALLTYPE navigate(ICoreWebView2* self, LPCWSTR uri) {
  ENGINE_CALL("Navigate");
  // A null address is refused before the closed check.
  if (!uri) return E_INVALIDARG;
  if (closed_view(self, "Navigate")) return kClosedState;
  // "navigate" is logged in the call itself. The program's test expects both "script registered"
  // lines before this one, so the program must wait for the completions before calling.
  log("navigate " + utf8(uri));
  // Keeps the view alive until the queued job below has run.
  self->lpVtbl->AddRef(self);
  std::wstring address = uri;
  // One job raises the start page's NavigationStarting, then plays the navigation table, then the
  // downloads. The table's lines therefore always come after the start page's.
  later([self, address] {
    View* v = view_of(self);
    v->navigation_starting(address, false, false);
    v->play_table();
    play_downloads(v);
    self->lpVtbl->Release(self);
  });
  return S_OK;
}
HRESULT STDMETHODCALLTYPE add_navigation(ICoreWebView2* self,
                                         ICoreWebView2NavigationStartingEventHandler* handler,
                                         EventRegistrationToken* token) {
  ENGINE_CALL("add_NavigationStarting");
  if (!handler || !token) return E_POINTER;
  View* v = view_of(self);
  // Adding again replaces the previous handler. The token is always 7.
  if (v->navigation) v->navigation->lpVtbl->Release(v->navigation);
  handler->lpVtbl->AddRef(handler);
  v->navigation = handler;
  token->value = 7;
  log("add_NavigationStarting");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE add_new_window(ICoreWebView2* self,
                                         ICoreWebView2NewWindowRequestedEventHandler* handler,
                                         EventRegistrationToken* token) {
  ENGINE_CALL("add_NewWindowRequested");
  if (!handler || !token) return E_POINTER;
  View* v = view_of(self);
  // Adding again replaces the previous handler. The token is always 8.
  if (v->new_window) v->new_window->lpVtbl->Release(v->new_window);
  handler->lpVtbl->AddRef(handler);
  v->new_window = handler;
  token->value = 8;
  log("add_NewWindowRequested");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE remove_new_window(ICoreWebView2* self, EventRegistrationToken token) {
  ENGINE_CALL("remove_NewWindowRequested");
  View* v = view_of(self);
  // A wrong token, or no registered handler, gives E_INVALIDARG.
  if (token.value != 8 || !v->new_window) return E_INVALIDARG;
  v->new_window->lpVtbl->Release(v->new_window);
  v->new_window = nullptr;
  log("remove_NewWindowRequested");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE remove_navigation(ICoreWebView2* self, EventRegistrationToken token) {
  ENGINE_CALL("remove_NavigationStarting");
  View* v = view_of(self);
  // A wrong token, or no registered handler, gives E_INVALIDARG.
  if (token.value != 7 || !v->navigation) return E_INVALIDARG;
  v->navigation->lpVtbl->Release(v->navigation);
  v->navigation = nullptr;
  log("remove_NavigationStarting");
  return S_OK;
}
// --- page scripts: registrations complete later -----------------------------------
// A registration completes two turns of the message loop after the call, so that a
// navigation asked for right after it starts first, as it may with the engine (the log
// then says "scripts missed"). VELUNA_STAND_IN_SCRIPT_FAILS makes every registration
// complete with E_FAIL. Logged: "script registered" or "script failed".
void complete_script_later(
    View* v, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
  // Counted at call time. Only a successful completion lowers the count, so a failed registration
  // stays pending and any later document logs "scripts missed".
  ++v->scripts_pending;
  // With a null buffer the call returns the size needed, which is above 0 whenever the variable is
  // set, whatever its value.
  const bool fails = GetEnvironmentVariableW(L"VELUNA_STAND_IN_SCRIPT_FAILS", nullptr, 0) > 0;
  ICoreWebView2* self = v->iface();
  // Keeps the view and the handler alive until the completion below has run.
  self->lpVtbl->AddRef(self);
  if (handler) handler->lpVtbl->AddRef(handler);
  // The completion is queued from inside an earlier job, never run directly from add_script.
  later([self, handler, fails] {
    later([self, handler, fails] {
      View* view = view_of(self);
      if (!fails) --view->scripts_pending;
      log(fails ? "script failed" : "script registered");
      if (handler) {
        // On success the handler always gets the id "script-1". On failure it gets E_FAIL and a
        // null id.
        handler->lpVtbl->Invoke(handler, fails ? E_FAIL : S_OK, fails ? nullptr : L"script-1");
        handler->lpVtbl->Release(handler);
      }
      self->lpVtbl->Release(self);
    });
  });
}
// --- end of page scripts

HRESULT STDMETHODCALLTYPE
add_script(ICoreWebView2* self, LPCWSTR script,
           ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
  // The closed check comes before the null check, so a closed view answers kClosedState even for a
  // null script.
  ENGINE_CALL("AddScriptToExecuteOnDocumentCreated");
  if (closed_view(self, "AddScriptToExecuteOnDocumentCreated")) return kClosedState;
  if (!script) return E_INVALIDARG;
  // Only the script's first line is logged, as "script <line>". The program's test matches these
  // prefixes.
  const wchar_t* end = std::wcschr(script, L'\n');
  log("script " + utf8(std::wstring(script, end ? end : script + std::wcslen(script)).c_str()));
  // And its last line of code, where the program hands a script its arguments.
  std::wstring text(script);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'}')) text.pop_back();
  // Trailing newlines and closing braces are stripped, then the text after the last newline is
  // logged. For "a\nf(1, 2);\n}\n" this logs "f(1, 2);". With no newline, rfind gives npos, plus
  // one is 0, and the whole text is logged.
  log("script-end " + utf8(text.substr(text.rfind(L'\n') + 1).c_str()));
  complete_script_later(view_of(self), handler);
  return S_OK;
}

// Every assigned slot has a handler above. All others, including later revisions' slots not
// listed, reach the stub.
const ICoreWebView2_4Vtbl* view_vtbl() {
  static ICoreWebView2_4Vtbl v = [] {
    ICoreWebView2_4Vtbl t;
    fill_unexpected(t);
    t.base.QueryInterface = view_query;
    t.base.AddRef = add_ref<ICoreWebView2>;
    t.base.Release = release<ICoreWebView2>;
    t.base.get_Settings = get_Settings;
    t.base.Navigate = navigate;
    t.base.add_NavigationStarting = add_navigation;
    t.base.remove_NavigationStarting = remove_navigation;
    t.base.add_NewWindowRequested = add_new_window;
    t.base.remove_NewWindowRequested = remove_new_window;
    t.base.AddScriptToExecuteOnDocumentCreated = add_script;
    t.base.ExecuteScript = execute_script;  // downloads block
    t.add_DownloadStarting = add_download;
    t.remove_DownloadStarting = remove_download;
    // page bridge
    t.base.get_Source = view_source;
    t.base.PostWebMessageAsJson = post_json;
    t.base.add_WebMessageReceived = add_web_message;
    t.base.remove_WebMessageReceived = remove_web_message;
    // documents and processes
    t.base.add_ContentLoading = add_content_loading;
    t.base.remove_ContentLoading = remove_content_loading;
    t.base.add_SourceChanged = add_source_changed;
    t.base.remove_SourceChanged = remove_source_changed;
    t.base.add_ProcessFailed = add_process_failed;
    t.base.remove_ProcessFailed = remove_process_failed;
    t.base.Reload = reload;
    return t;
  }();
  return &v;
}

// --- the view's own window ------------------------------------------------------
// The engine puts a window of its own over the controller's bounds: a child of the
// window given at the controller's creation, visible, taking the pointer there (the
// parent never sees WM_NCHITTEST over it) and the keyboard focus only through MoveFocus
// or a click into it. Logged: "view-key <virtual key>" for each key that reaches it,
// "move-focus <reason>", "parent-moved" (NotifyParentWindowPositionChanged).

HINSTANCE g_module = nullptr;
// Registered once by make_view_window, in this DLL's module.
constexpr wchar_t kViewWindowClass[] = L"VelunaStandInView";

// Stands in for the engine's own child window. Keys are logged, clicks take the focus, and
// painting fills white.
LRESULT CALLBACK view_window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      log("view-key " + std::to_string(wparam));
      break;  // Alt+F4 and the like still reach the top-level window
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      // Mouse presses take the keyboard focus and are consumed here, without reaching
      // DefWindowProcW.
      SetFocus(hwnd);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      FillRect(dc, &ps.rcPaint, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
      EndPaint(hwnd, &ps);
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// Covers the parent's whole client area until it is given bounds.
HWND make_view_window(HWND parent) {
  // The class is registered once per process. Its result is kept, so a failed registration is not
  // retried.
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = view_window_proc;
    wc.hInstance = g_module;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kViewWindowClass;
    return RegisterClassExW(&wc) != 0;
  }();
  // Without a window class the controller gets no window, and its putters then just skip the
  // window work.
  if (!registered) return nullptr;
  RECT r{};
  GetClientRect(parent, &r);
  // A visible child sized to the parent's client area. put_Bounds later moves it to the program's
  // bounds.
  return CreateWindowExW(0, kViewWindowClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, r.left,
                         r.top, r.right - r.left, r.bottom - r.top, parent, nullptr, g_module,
                         nullptr);
}

// IsWindow guards the case where the parent's destruction has already destroyed the child. The
// handle is cleared either way.
void destroy_view_window(HWND& window) {
  if (window && IsWindow(window)) DestroyWindow(window);
  window = nullptr;
}

// --- end of the view's own window -----------------------------------------------

// --- the controller (ICoreWebView2Controller and ICoreWebView2Controller2) -----

struct Controller : Thing<ICoreWebView2Controller> {
  using Thing::Thing;
  // Released in the destructor or by Close, whichever comes first. Close leaves it null.
  ICoreWebView2* view = nullptr;  // owned reference
  HWND window = nullptr;          // the view's own window
  // Destroys the view window before letting go of the view.
  ~Controller() override {
    destroy_view_window(window);
    if (view) view->lpVtbl->Release(view);
  }
};
Controller* controller_of(ICoreWebView2Controller* self) {
  return static_cast<Controller*>(owner(self));
}

// Declared ahead because controller_query needs it and its definition sits with the revision-3/4
// block.
bool old_runtime();
HRESULT STDMETHODCALLTYPE controller_query(ICoreWebView2Controller* self, REFIID riid, void** out) {
  // With the variable set, only revisions 1 and 2 are answered, so the program gets no
  // ICoreWebView2Controller4 and must skip put_AllowExternalDrop. Otherwise all four share one
  // pointer, which is why the controller is built on the revision-4 table.
  if (old_runtime())
    return answer_query(
        self, riid, out,
        {IID_IUnknown, ICoreWebView2Controller::iid, ICoreWebView2Controller2::iid});
  return answer_query(self, riid, out,
                      {IID_IUnknown, ICoreWebView2Controller::iid, ICoreWebView2Controller2::iid,
                       ICoreWebView2Controller3::iid, ICoreWebView2Controller4::iid});
}
HRESULT STDMETHODCALLTYPE put_IsVisible(ICoreWebView2Controller* self, BOOL v) {
  ENGINE_CALL("put_IsVisible");
  log(std::string("visible ") + (v ? "1" : "0"));
  // SW_SHOWNA shows the view window without activating it, so the top-level window keeps
  // activation.
  if (HWND w = controller_of(self)->window) ShowWindow(w, v ? SW_SHOWNA : SW_HIDE);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE put_Bounds(ICoreWebView2Controller* self, RECT r) {
  ENGINE_CALL("put_Bounds");
  log("bounds " + std::to_string(r.left) + " " + std::to_string(r.top) + " " +
      std::to_string(r.right) + " " + std::to_string(r.bottom));
  // Bounds are the parent's client coordinates, given as left, top, right and bottom. Bounds 4 4
  // 1436 956 put a 1432 by 952 window at (4, 4).
  if (HWND w = controller_of(self)->window)
    MoveWindow(w, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE move_focus(ICoreWebView2Controller* self, MoveFocusReason reason) {
  ENGINE_CALL("MoveFocus");
  log("move-focus " + std::to_string(static_cast<int>(reason)));
  // This is the only way the view window gets focus, apart from a click.
  if (HWND w = controller_of(self)->window) SetFocus(w);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE parent_moved(ICoreWebView2Controller*) {
  ENGINE_CALL("NotifyParentWindowPositionChanged");
  log("parent-moved");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE close(ICoreWebView2Controller* self) {
  // After Close the controller keeps living until released, but holds no view or window.
  // get_CoreWebView2 then fails, and releasing the view clears g_view once no other reference
  // remains.
  ENGINE_CALL("Close");
  log("close");
  auto* c = controller_of(self);
  destroy_view_window(c->window);
  if (c->view) c->view->lpVtbl->Release(c->view);
  c->view = nullptr;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2Controller* self, ICoreWebView2** out) {
  ENGINE_CALL("get_CoreWebView2");
  if (!out) return E_POINTER;
  auto* c = static_cast<Controller*>(owner(self));
  *out = c->view;
  if (!c->view) return E_FAIL;  // closed
  c->view->lpVtbl->AddRef(c->view);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(ICoreWebView2Controller2*, Color c) {
  ENGINE_CALL("put_DefaultBackgroundColor");
  // Only a fully transparent or fully opaque colour is accepted. The program's expected line is
  // "background 0 0 0 0".
  if (c.A != 0 && c.A != 255) return E_INVALIDARG;
  log("background " + std::to_string(c.A) + " " + std::to_string(c.R) + " " + std::to_string(c.G) +
      " " + std::to_string(c.B));
  return S_OK;
}

// Shared by every controller through the revision-4 table, which copies it.
const ICoreWebView2Controller2Vtbl* controller_vtbl() {
  static ICoreWebView2Controller2Vtbl v = [] {
    ICoreWebView2Controller2Vtbl t;
    fill_unexpected(t);
    t.base.QueryInterface = controller_query;
    t.base.AddRef = add_ref<ICoreWebView2Controller>;
    t.base.Release = release<ICoreWebView2Controller>;
    t.base.put_IsVisible = put_IsVisible;
    t.base.put_Bounds = put_Bounds;
    t.base.MoveFocus = move_focus;
    t.base.NotifyParentWindowPositionChanged = parent_moved;
    t.base.Close = close;
    t.base.get_CoreWebView2 = get_CoreWebView2;
    t.put_DefaultBackgroundColor = put_DefaultBackgroundColor;
    return t;
  }();
  return &v;
}

// --- controller revisions 3 and 4 ---------------------------------------------------
// Answered to QueryInterface unless VELUNA_STAND_IN_OLD_RUNTIME is set (a runtime from
// before them); put_AllowExternalDrop is logged "allow-external-drop <0|1>".
bool old_runtime() {
  // Checked on every QueryInterface, so the variable must be set before the program starts, as the
  // test does.
  return GetEnvironmentVariableW(L"VELUNA_STAND_IN_OLD_RUNTIME", nullptr, 0) > 0;
}
HRESULT STDMETHODCALLTYPE get_AllowExternalDrop(ICoreWebView2Controller4*, BOOL* out) {
  ENGINE_CALL("get_AllowExternalDrop");
  if (!out) return E_POINTER;
  *out = TRUE;
  return S_OK;
}
// Declared ahead because put_AllowExternalDrop and put_Bounds_unless_closed use it before its
// definition.
bool closed_controller(ICoreWebView2Controller* self, const char* method);
HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(ICoreWebView2Controller4* self, BOOL v) {
  ENGINE_CALL("put_AllowExternalDrop");
  // The revision-4 pointer is the controller's one Box pointer, so it can be read as the base
  // interface.
  if (closed_controller(reinterpret_cast<ICoreWebView2Controller*>(self), "put_AllowExternalDrop"))
    return kClosedState;
  log(std::string("allow-external-drop ") + (v ? "1" : "0"));
  return S_OK;
}
// A controller whose browser process has exited is closed: it places no view any more.
bool closed_controller(ICoreWebView2Controller* self, const char* method) {
  // After Close the view is null and this answers false. Only a browser-process exit makes a
  // controller refuse work here.
  auto* c = static_cast<Controller*>(owner(self));
  return c->view && closed_view(c->view, method);
}
HRESULT STDMETHODCALLTYPE put_Bounds_unless_closed(ICoreWebView2Controller* self, RECT r) {
  ENGINE_CALL("put_Bounds");
  if (closed_controller(self, "put_Bounds")) return kClosedState;
  // Calls the plain put_Bounds through the revision-2 table. That entry repeats the thread check
  // and logs "bounds …".
  return controller_vtbl()->base.put_Bounds(self, r);
}
const ICoreWebView2Controller4Vtbl* controller4_vtbl() {
  static ICoreWebView2Controller4Vtbl v = [] {
    ICoreWebView2Controller4Vtbl t;
    fill_unexpected(t);
    // Copies the whole revision-2 table into the start, so every revision sees the same methods.
    // Because every controller is created with this table, put_Bounds_unless_closed is what runs
    // even on an old runtime.
    t.base.base = *controller_vtbl();
    t.base.base.base.put_Bounds = put_Bounds_unless_closed;
    t.get_AllowExternalDrop = get_AllowExternalDrop;
    t.put_AllowExternalDrop = put_AllowExternalDrop;
    return t;
  }();
  return &v;
}
// --- end of controller revisions 3 and 4

// --- the environment -----------------------------------------------------------

HRESULT STDMETHODCALLTYPE environment_query(ICoreWebView2Environment* self, REFIID riid,
                                            void** out) {
  // Only the base environment interface is answered, so asking for later revisions fails.
  return answer_query(self, riid, out, {IID_IUnknown, ICoreWebView2Environment::iid});
}
HRESULT STDMETHODCALLTYPE
create_controller(ICoreWebView2Environment*, HWND parent,
                  ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  ENGINE_CALL("CreateCoreWebView2Controller");
  if (!handler) return E_POINTER;
  // The parent must be a live window. Otherwise the call fails at once and no completion is
  // queued.
  if (!IsWindow(parent)) return E_INVALIDARG;
  log("controller");
  handler->lpVtbl->AddRef(handler);
  // The controller, its view window and its view are made on a later turn of the loop. The
  // creation reference is released after Invoke, so the controller lives on only through
  // references the program took.
  later([handler, parent] {
    auto* c = new Controller(controller4_vtbl(), "controller");
    c->window = make_view_window(parent);
    c->view = (new View(view_vtbl(), "view"))->iface();
    handler->lpVtbl->Invoke(handler, S_OK, c->iface());
    c->iface()->lpVtbl->Release(c->iface());
    handler->lpVtbl->Release(handler);
  });
  return S_OK;
}

const ICoreWebView2EnvironmentVtbl* environment_vtbl() {
  static ICoreWebView2EnvironmentVtbl v = [] {
    ICoreWebView2EnvironmentVtbl t;
    fill_unexpected(t);
    t.QueryInterface = environment_query;
    t.AddRef = add_ref<ICoreWebView2Environment>;
    t.Release = release<ICoreWebView2Environment>;
    t.CreateCoreWebView2Controller = create_controller;
    return t;
  }();
  return &v;
}

// --- command channel ---------------------------------------------------------------
// With VELUNA_STAND_IN_PIPE set, a thread of the stand-in serves that named pipe: the
// test writes one command a line and reads one answer a line ("ok", "refused 0x…",
// "no view", "unknown command"). Commands run on the engine's thread, as the engine
// raises its events there; "off-thread …" runs one on the pipe's thread instead, which
// the stand-in refuses as the engine would. In texts, \n, \t and \\ stand for a line
// end, a tab and a backslash.
//   message <source>\t<text>       the top document posts the string <text>
//   message-json <source>\t<json>  the top document posts a value other than a string
//   navigate <address>             a user-initiated top-level navigation starts
//   download-link <address>        the same, for an address that turns out a download
//                                  (interrupted at once; the proposed file lies in
//                                  VELUNA_STAND_IN_DOWNLOAD_FOLDER, else the temporary
//                                  folder)
//   no-content <address>           the same, for an address that answers 204
//   process-failed browser|render  the engine's browser or render process exits
//   sync                           nothing: answers once the engine's thread is free

constexpr UINT kRunCommand = WM_APP + 1;
// A message-only window owned by the engine's thread. Commands sent to it run on that thread,
// where the engine raises its events.
HWND g_command_window = nullptr;

// A backslash followed by n or t gives a line end or a tab; followed by anything else, that
// character itself. So "\\" gives one backslash and "a\tb" gives a, tab, b. A lone backslash at
// the end is kept.
std::string unescaped(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char c = text[++i];
      out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Prints the code as 0x plus eight upper-case hex digits. RPC_E_WRONG_THREAD becomes 0x8001010E.
std::string hresult_hex(HRESULT hr) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(hr));
  return hex;
}

// Runs one command on the calling thread.
std::string run_command(const std::string& line) {
  // The verb is everything before the first space. A line with no space has an empty `rest`.
  const std::size_t space = line.find(' ');
  const std::string verb = line.substr(0, space);
  const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
  // Answered before the view check, so it works before any view exists. When sent through the
  // engine thread, it returns once that thread has handled every earlier message.
  if (verb == "sync") return "ok";
  if (!g_view) return "no view";
  if (verb == "message" || verb == "message-json") {
    const std::size_t tab = rest.find('\t');
    if (tab == std::string::npos) return "unknown command";
    const std::wstring from = wide_of(rest.substr(0, tab));
    const std::wstring body = wide_of(unescaped(rest.substr(tab + 1)));
    HRESULT hr = verb == "message" ? g_view->web_message_received(from, body, L"")
                                   : g_view->web_message_received(from, std::nullopt, body);
    // Only a wrong-thread refusal is told apart. Any other result answers "ok".
    return hr == RPC_E_WRONG_THREAD ? "refused " + hresult_hex(hr) : "ok";
  }
  if (verb == "navigate") {
    // navigation_starting has no thread check of its own, so it is done here.
    if (wrong_thread("raise NavigationStarting"))
      return "refused " + hresult_hex(RPC_E_WRONG_THREAD);
    g_view->navigation_starting(wide_of(rest), true, false);
    return "ok";
  }
  // --- documents and processes
  if (verb == "download-link" || verb == "no-content") {
    if (wrong_thread("raise NavigationStarting"))
      return "refused " + hresult_hex(RPC_E_WRONG_THREAD);
    const std::wstring address = wide_of(rest);
    const bool download = verb == "download-link";
    View* v = g_view;
    // A cancelled navigation never reaches the response that would make it a download.
    const bool went_ahead = v->navigation_starting(
        address, true, false, download ? Outcome::Download : Outcome::NoContent);
    // The download is raised only when the program let the navigation go ahead and a
    // DownloadStarting handler is registered. It always ends interrupted.
    if (download && went_ahead && v->download) {
      wchar_t folder[MAX_PATH];
      DWORD n = GetEnvironmentVariableW(L"VELUNA_STAND_IN_DOWNLOAD_FOLDER", folder, MAX_PATH);
      // GetTempPathW returns its length, trailing backslash included. A backslash is added only
      // when the folder lacks one.
      if (n == 0 || n >= MAX_PATH) n = GetTempPathW(MAX_PATH, folder);
      std::wstring proposal(folder, n);
      if (!proposal.empty() && proposal.back() != L'\\') proposal += L'\\';
      download_starting(v, address, proposal + L"download.bin", "interrupted");
    }
    return "ok";
  }
  if (verb == "process-failed") {
    if (wrong_thread("raise ProcessFailed")) return "refused " + hresult_hex(RPC_E_WRONG_THREAD);
    if (rest != "browser" && rest != "render") return "unknown command";
    g_view->process_failed_event(rest == "browser" ? kBrowserProcessExited : kRenderProcessExited);
    return "ok";
  }
  // --- end of documents and processes
  return "unknown command";
}

LRESULT CALLBACK command_window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // `lparam` points at the sender's job. The answer is written into its second member.
  if (msg == kRunCommand) {
    auto* job = reinterpret_cast<std::pair<std::string, std::string>*>(lparam);
    job->second = run_command(job->first);
    return 1;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// Hands `line` to the engine's thread and waits for its answer.
std::string on_engine_thread(const std::string& line) {
  // This default is the answer whenever the engine thread does not run the command.
  std::pair<std::string, std::string> job{line, "engine thread gone"};
  DWORD_PTR done = 0;
  // Blocks this thread until the engine's thread has run the command. It fails after 60 seconds,
  // or when no command window exists.
  if (!SendMessageTimeoutW(g_command_window, kRunCommand, 0, reinterpret_cast<LPARAM>(&job),
                           SMTO_NORMAL, 60'000, &done))
    return "engine thread gone";
  return job.second;
}

// Takes ownership of the heap copy of the name and frees it at once.
DWORD WINAPI serve_commands(LPVOID name_ptr) {
  const std::wstring name = *static_cast<std::wstring*>(name_ptr);
  delete static_cast<std::wstring*>(name_ptr);
  for (;;) {
    // One pipe instance with 64 KiB buffers. After each client disconnects, a new instance is
    // created, so the test can reconnect.
    HANDLE pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX,
                                   PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 1 << 16,
                                   1 << 16, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) return 1;
    // ERROR_PIPE_CONNECTED means the client connected between create and connect, which still
    // counts as connected.
    if (ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
      std::string buffer;
      char chunk[1 << 16];
      DWORD got = 0;
      // A command may arrive split over several reads. `buffer` keeps the partial line until its
      // newline arrives.
      while (ReadFile(pipe, chunk, sizeof chunk, &got, nullptr) && got > 0) {
        buffer.append(chunk, got);
        std::size_t end;
        while ((end = buffer.find('\n')) != std::string::npos) {
          std::string line = buffer.substr(0, end);
          buffer.erase(0, end + 1);
          // "off-thread" commands run on this pipe thread. The thread checks then refuse them, as
          // the engine refuses calls from another thread.
          constexpr std::string_view kOffThread = "off-thread ";
          std::string answer = line.rfind(kOffThread, 0) == 0
                                   ? run_command(line.substr(kOffThread.size()))
                                   : on_engine_thread(line);
          answer += "\n";
          DWORD written = 0;
          WriteFile(pipe, answer.data(), static_cast<DWORD>(answer.size()), &written, nullptr);
        }
      }
    }
    DisconnectNamedPipe(pipe);
    CloseHandle(pipe);
  }
}

// On the engine's thread, when the environment is created.
void start_command_channel() {
  // Only the first environment starts the channel. Later ones reuse the window and the thread.
  if (g_command_window) return;
  wchar_t name[MAX_PATH];
  DWORD n = GetEnvironmentVariableW(L"VELUNA_STAND_IN_PIPE", name, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = command_window_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"VelunaStandInCommands";
  RegisterClassExW(&wc);
  // HWND_MESSAGE makes a window that is never shown and only receives messages. It belongs to this
  // thread, the engine's.
  g_command_window = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                     wc.hInstance, nullptr);
  if (!g_command_window) return;
  // The name is copied to the heap because the local array ends with this function. The thread
  // runs for the rest of the process, so its handle is closed at once.
  HANDLE thread = CreateThread(nullptr, 0, serve_commands, new std::wstring(name), 0, nullptr);
  if (thread) CloseHandle(thread);
}

// --- end of command channel ----------------------------------------------------------

}  // namespace

extern "C" {

__declspec(dllexport) HRESULT STDAPICALLTYPE
    GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) {
  // The output is cleared first, so every failure returns a null version.
  if (!version) return E_POINTER;
  *version = nullptr;
  // With the variable set, no runtime is reported. The program's start then fails with its
  // no-runtime text.
  if (GetEnvironmentVariableW(L"VELUNA_STAND_IN_NO_RUNTIME", nullptr, 0) > 0)
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  static const wchar_t kVersion[] = L"0.0.0.1";
  *version = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof kVersion));
  if (!*version) return E_OUTOFMEMORY;
  // Copies every character plus the terminator, 8 wide characters in all, into memory the caller
  // frees with CoTaskMemFree.
  std::wmemcpy(*version, kVersion, sizeof kVersion / sizeof(wchar_t));
  return S_OK;
}

__declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR data_folder, ICoreWebView2EnvironmentOptions*,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  // A null handler is refused before any state changes.
  if (!handler) return E_POINTER;
  // The engine wants a single-threaded apartment on the calling thread.
  APTTYPE type;
  APTTYPEQUALIFIER qualifier;
  // A thread without COM gets CO_E_NOTINITIALIZED, and a multithreaded apartment gets
  // RPC_E_CHANGED_MODE. In both cases nothing is logged and g_owner stays as it was.
  if (FAILED(CoGetApartmentType(&type, &qualifier))) return CO_E_NOTINITIALIZED;
  if (type != APTTYPE_STA && type != APTTYPE_MAINSTA) return RPC_E_CHANGED_MODE;
  // Every environment created moves ownership to its calling thread, and g_used turns on the final
  // log line.
  g_owner = GetCurrentThreadId();
  g_used = true;
  start_command_channel();
  // Logs both folders. A null browser folder shows as "(null)", which is the line the program's
  // test expects.
  log("environment " + utf8(browser_folder) + " " + utf8(data_folder));
  const bool fails = GetEnvironmentVariableW(L"VELUNA_STAND_IN_ENVIRONMENT_FAILS", nullptr, 0) > 0;
  // The browser could not be started again.
  const bool no_restart =
      g_browser_exited && GetEnvironmentVariableW(L"VELUNA_STAND_IN_NO_RESTART", nullptr, 0) > 0;
  handler->lpVtbl->AddRef(handler);
  // A refused restart takes precedence over VELUNA_STAND_IN_ENVIRONMENT_FAILS. Either way the
  // completion comes on a later turn of the loop with a null environment.
  later([handler, fails, no_restart] {
    if (no_restart) {
      handler->lpVtbl->Invoke(handler, E_FAIL, nullptr);
    } else if (fails) {
      handler->lpVtbl->Invoke(handler, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), nullptr);
    } else {
      auto* env = new Thing<ICoreWebView2Environment>(environment_vtbl(), "environment");
      handler->lpVtbl->Invoke(handler, S_OK, env->iface());
      // Drops the creation reference, so the environment lives on only through the references the
      // program took.
      env->iface()->lpVtbl->Release(env->iface());
    }
    handler->lpVtbl->Release(handler);
  });
  return S_OK;
}

}  // extern "C"

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  // Keeps the module handle for registering the view window's class.
  if (reason == DLL_PROCESS_ATTACH) g_module = module;
  // Written only if an environment was asked for. "released all" is the last line the program's
  // test expects; otherwise the line gives the count still alive.
  if (reason == DLL_PROCESS_DETACH && g_used) {
    log(g_live == 0 ? std::string("released all")
                    : "unreleased " + std::to_string(g_live) + " objects");
  }
  return TRUE;
}
