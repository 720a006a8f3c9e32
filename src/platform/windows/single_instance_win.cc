// The second-launch guard on Windows: a named mutex is the claim; a hidden top-level
// window of the first instance receives WM_COPYDATA from later starts. Both names
// come from the application identifier, so every version of the program finds the
// others.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>

#include "platform/single_instance.h"
#include "platform/windows/win_text.h"

namespace veluna {

namespace {

constexpr UINT kSendTimeoutMs = 10'000;

// The guard window's record: kept in its user data, released when it is destroyed.
struct GuardRecord {
  InstanceMessageHandler handler;
};

LRESULT CALLBACK guard_window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_CREATE: {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      return 0;
    }
    case WM_DESTROY:
      delete reinterpret_cast<GuardRecord*>(SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0));
      return 0;
    case WM_COPYDATA: {
      auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
      auto* record = reinterpret_cast<GuardRecord*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
      if (data && record && record->handler) {
        std::string_view payload;
        if (data->lpData) payload = std::string_view(static_cast<const char*>(data->lpData), data->cbData);
        // The message's kind decides what is read; unknown kinds are the handler's to drop.
        InstanceMessageHandler handler = record->handler;  // survives a release inside it
        handler(static_cast<std::uint64_t>(data->dwData), payload);
      }
      return 1;
    }
    default:
      return DefWindowProcW(hwnd, msg, wparam, lparam);
  }
}

class WindowGuard : public InstanceGuard {
 public:
  WindowGuard(HANDLE mutex, HWND window, std::wstring window_class)
      : mutex_(mutex), window_(window), class_(std::move(window_class)) {}
  ~WindowGuard() override { release(); }

  // The mutex first, then the window (whose destruction releases its record).
  void release() override {
    if (mutex_) {
      ReleaseMutex(mutex_);
      CloseHandle(mutex_);
      mutex_ = nullptr;
    }
    if (window_) {
      DestroyWindow(window_);
      window_ = nullptr;
      UnregisterClassW(class_.c_str(), GetModuleHandleW(nullptr));
    }
  }

 private:
  HANDLE mutex_;
  HWND window_;
  std::wstring class_;
};

class WindowSender : public InstanceSender {
 public:
  explicit WindowSender(HWND target) : target_(target) {}

  void send(std::uint64_t data_id, std::string_view payload) override {
    if (payload.size() > std::numeric_limits<DWORD>::max()) return;
    COPYDATASTRUCT data{};
    data.dwData = static_cast<ULONG_PTR>(data_id);
    data.cbData = static_cast<DWORD>(payload.size());
    data.lpData = const_cast<char*>(payload.data());
    DWORD_PTR result = 0;
    // wParam 0: no sender window. The outcome, a timeout included, is not looked at.
    SendMessageTimeoutW(target_, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, kSendTimeoutMs,
                        &result);
  }

 private:
  HWND target_;
};

}  // namespace

// The mutex lives in the namespace of the user's logon: no folder is involved.
InstanceClaim instance_guard_claim(const InstanceGuardNames& names, const std::filesystem::path&,
                                   InstanceMessageHandler on_message) {
  const std::wstring window_class = win::widen(names.window_class);
  const std::wstring window_title = win::widen(names.window_title);
  const std::wstring mutex_name = win::widen(names.mutex);

  InstanceClaim claim;
  HANDLE mutex = CreateMutexW(nullptr, TRUE, mutex_name.c_str());
  const DWORD created = GetLastError();

  if (created == ERROR_ALREADY_EXISTS) {
    // A top-level window by class and title (as FindWindowW searches).
    HWND running = FindWindowExW(nullptr, nullptr, window_class.c_str(), window_title.c_str());
    if (running) {
      DWORD pid = 0;
      GetWindowThreadProcessId(running, &pid);
      // Lets the running instance bring its window to the front when it takes the focus.
      if (pid != 0) AllowSetForegroundWindow(pid);
      claim.role = InstanceClaim::Role::second;
      claim.sender = std::make_unique<WindowSender>(running);
    }
    // Not found: an unguarded instance. Its mutex handle stays open until the process
    // ends, like the second start's, which ends at once.
    return claim;
  }

  HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = 0;
  wc.lpfnWndProc = guard_window_proc;
  wc.hInstance = module;
  wc.lpszClassName = window_class.c_str();
  RegisterClassExW(&wc);  // may exist already after a release in this process

  auto record = std::make_unique<GuardRecord>(GuardRecord{std::move(on_message)});
  HWND window = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT,
                                window_class.c_str(), window_title.c_str(), 0, 0, 0, 0, 0, nullptr, nullptr,
                                module, record.get());
  if (window) {
    (void)record.release();  // the window owns it now
    // Never sized, so nothing of it shows; a tool window has no taskbar button.
    SetWindowLongPtrW(window, GWL_STYLE, static_cast<LONG_PTR>(WS_POPUP | WS_VISIBLE));
    // An instance that runs elevated (one restarted by an installer) must still hear
    // a normal start: the system drops messages from a lower integrity level unless
    // the window lets them in. Only this message, only for this window.
    (void)ChangeWindowMessageFilterEx(window, WM_COPYDATA, MSGFLT_ALLOW, nullptr);
  }
  claim.role = InstanceClaim::Role::first;
  claim.guard = std::make_unique<WindowGuard>(mutex, window, window_class);
  return claim;
}

std::vector<std::string> process_arguments() {
  std::vector<std::string> args;
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!argv) return args;
  for (int i = 0; i < count; ++i) args.push_back(win::narrow_lossy(argv[i]));
  LocalFree(argv);
  return args;
}

std::string process_working_folder() {
  DWORD size = GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return {};
  std::wstring buffer(size, L'\0');
  const DWORD n = GetCurrentDirectoryW(size, buffer.data());
  if (n == 0 || n >= size) return {};
  buffer.resize(n);
  return win::narrow_lossy(buffer);
}

void instance_exit(int code) {
  std::fflush(nullptr);
  std::exit(code);
}

}  // namespace veluna
