// A stand-in for the web engine's loader, for tests of the program's start: it reports
// an installed runtime, or none when VELUNA_STAND_IN_NO_RUNTIME is set, and creates no
// engine.
#include <windows.h>
// After windows.h:
#include <objbase.h>

#include <cwchar>

extern "C" {

__declspec(dllexport) HRESULT STDAPICALLTYPE
    GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) {
  if (!version) return E_POINTER;
  *version = nullptr;
  if (GetEnvironmentVariableW(L"VELUNA_STAND_IN_NO_RUNTIME", nullptr, 0) > 0)
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  static const wchar_t kVersion[] = L"0.0.0.1";
  *version = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof kVersion));
  if (!*version) return E_OUTOFMEMORY;
  std::wmemcpy(*version, kVersion, sizeof kVersion / sizeof(wchar_t));
  return S_OK;
}

__declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateCoreWebView2EnvironmentWithOptions(PCWSTR, PCWSTR, void*, void*) {
  return E_NOTIMPL;
}

}  // extern "C"
