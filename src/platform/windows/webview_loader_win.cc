// WebView2Loader.dll: not part of the program's build, shipped beside the executable.
// Loaded by its full path, so a copy in the working folder or on the search path is
// never picked up.
#include <windows.h>
// After windows.h:
#include <objbase.h>

#include <cstdio>
#include <filesystem>

#include "platform/installer.h"
#include "platform/windows/webview2_abi.h"
#include "platform/windows/win_shell.h"
#include "platform/windows/win_text.h"

namespace veluna::win {

namespace {

// Joined to the executable's own folder below, never looked up on its own.
constexpr wchar_t kLoaderFile[] = L"WebView2Loader.dll";

using GetVersionFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);

// The system's message for the code, then the code as eight upper-case hex digits, so 0x5 shows as
// "(0x00000005)".
std::string hresult_text(HRESULT hr) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(hr));
  return system_message(static_cast<std::uint32_t>(hr)) + " (" + hex + ")";
}

}  // namespace

// On success the caller owns the module handle; every failure after LoadLibraryExW frees it before
// returning.
Result<WebViewLoader> load_webview_loader() {
  auto exe = current_executable_path();
  if (!exe) return Error{"the program's own folder is unknown: " + exe.error().text};
  const std::filesystem::path path = exe->parent_path() / kLoaderFile;
  const std::string shown = narrow_lossy(path.wstring());

  // With a full path, this flag makes the loader's own dependencies be searched from the loader's
  // folder first.
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) {
    return Error{"the web engine's loader " + shown + " could not be loaded: " + last_error_text()};
  }
  auto get_version = reinterpret_cast<GetVersionFn>(reinterpret_cast<void*>(
      GetProcAddress(module, "GetAvailableCoreWebView2BrowserVersionString")));
  // Both entry points must exist, so a loader missing the environment entry point is refused here.
  if (!get_version || !GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")) {
    FreeLibrary(module);
    return Error{"the web engine's loader " + shown + " is not usable: an entry point is missing"};
  }
  LPWSTR version = nullptr;
  // A null folder asks about the installed runtime.
  HRESULT hr = get_version(nullptr, &version);
  std::wstring found = version ? std::wstring(version) : std::wstring();
  if (version) CoTaskMemFree(version);
  // An empty version counts as no runtime, the same as a failed call.
  if (FAILED(hr) || found.empty()) {
    FreeLibrary(module);
    std::string why = FAILED(hr) ? hresult_text(hr) : std::string("no version reported");
    return Error{"no WebView2 runtime is installed: " + why};
  }
  return WebViewLoader{module, std::move(found)};
}

}  // namespace veluna::win
