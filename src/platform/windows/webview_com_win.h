// COM objects of the program's own for the web engine: handlers around a function.
#pragma once

#include <windows.h>
// After windows.h:
#include <objbase.h>

#include <functional>
#include <type_traits>
#include <utility>

namespace veluna::win {

// A COM handler object around a function, for the engine's one-method interfaces.
template <class Iface, class... Args>
class Handler {
 public:
  using Fn = std::function<HRESULT(Args...)>;
  static Iface* make(Fn fn) { return &(new Handler(std::move(fn)))->iface_; }

 private:
  using Vtbl = std::remove_cvref_t<decltype(*std::declval<Iface>().lpVtbl)>;
  explicit Handler(Fn fn) : fn_(std::move(fn)) { iface_.lpVtbl = &kVtbl; }
  static Handler* of(Iface* self) { return reinterpret_cast<Handler*>(self); }

  static HRESULT STDMETHODCALLTYPE query(Iface* self, REFIID riid, void** out) {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, Iface::iid) || IsEqualIID(riid, IID_IUnknown)) {
      *out = self;
      add_ref(self);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  static ULONG STDMETHODCALLTYPE add_ref(Iface* self) {
    return static_cast<ULONG>(++of(self)->refs_);
  }
  static ULONG STDMETHODCALLTYPE release(Iface* self) {
    Handler* h = of(self);
    const long left = --h->refs_;
    if (left == 0) delete h;
    return static_cast<ULONG>(left);
  }
  static HRESULT STDMETHODCALLTYPE invoke(Iface* self, Args... args) {
    // Kept alive through the call: the function may drop the last outside reference.
    add_ref(self);
    HRESULT hr = E_FAIL;
    // No exception may unwind into the engine's frames: it is answered as a failure.
    try {
      hr = of(self)->fn_(args...);
    } catch (...) {
      hr = E_FAIL;
    }
    release(self);
    return hr;
  }

  static constexpr Vtbl kVtbl{&query, &add_ref, &release, &invoke};
  Iface iface_;  // first: the interface pointer is the object's address
  long refs_ = 1;
  Fn fn_;
};

// Releases an engine object the program holds, once.
template <class T>
void com_release(T*& p) {
  if (p) p->lpVtbl->Release(p);
  p = nullptr;
}

}  // namespace veluna::win
