// The program's COM handler objects for the web engine: an exception thrown by the
// function inside never unwinds into the engine's frames; the engine is answered
// E_FAIL and the object is released as after any call.
#include <windows.h>

#include <memory>
#include <new>
#include <stdexcept>

#include "check.h"
#include "platform/windows/webview2_abi.h"
#include "platform/windows/webview_com_win.h"

namespace {

using namespace veluna::win;
using ScriptRun = Handler<wv2::ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>;

// The engine's side of a call: anything that comes out of Invoke other than a result
// would have crossed into the engine.
struct Outcome {
  HRESULT hr = S_OK;
  bool exception_crossed = false;
};
Outcome invoke(wv2::ICoreWebView2ExecuteScriptCompletedHandler* h) {
  Outcome o;
  try {
    o.hr = h->lpVtbl->Invoke(h, S_OK, L"null");
  } catch (...) {
    o.exception_crossed = true;
  }
  return o;
}

}  // namespace

int wmain() {
  struct Case {
    const char* name;
    void (*body)();
    HRESULT expected;
  };
  const Case cases[] = {
      {"returns", [] {}, S_OK},
      {"runtime_error", [] { throw std::runtime_error("x"); }, E_FAIL},
      {"bad_alloc", [] { throw std::bad_alloc(); }, E_FAIL},
      {"not an exception class", [] { throw 7; }, E_FAIL},
  };
  for (const Case& c : cases) {
    // Its function's captures live exactly as long as the object.
    auto alive = std::make_shared<int>(0);
    auto* h = ScriptRun::make([alive, body = c.body](HRESULT, LPCWSTR) -> HRESULT {
      body();
      return S_OK;
    });
    const Outcome o = invoke(h);
    CHECK(!o.exception_crossed);
    CHECK_EQ(o.hr, c.expected);
    if (o.exception_crossed || o.hr != c.expected) std::fprintf(stderr, "case: %s\n", c.name);
    h->lpVtbl->Release(h);
    CHECK_EQ(alive.use_count(), 1L);  // the object is gone with its last reference
  }
  return veluna::wintest::finish("win_com_handler_test");
}
