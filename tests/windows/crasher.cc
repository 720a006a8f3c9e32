// A program that crashes on purpose, as the program itself could: on its first
// thread, inside a window procedure while its message loop dispatches, or on a
// thread of its own. Built for the graphical subsystem, like the program.
// Usage: win_crasher main|window|thread
#include <windows.h>

#include <string_view>

namespace {

// Read through a volatile pointer: the compiler cannot see that the write will fault.
int* volatile g_nowhere = nullptr;

void crash() { *g_nowhere = 1; }

LRESULT CALLBACK crashing_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_APP) crash();
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

DWORD WINAPI crashing_thread(void*) {
  crash();
  return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR command_line, int) {
  const std::wstring_view mode(command_line);
  if (mode == L"main") crash();
  if (mode == L"thread") {
    HANDLE thread = CreateThread(nullptr, 0, crashing_thread, nullptr, 0, nullptr);
    if (thread) WaitForSingleObject(thread, INFINITE);
    return 3;
  }
  if (mode == L"window") {
    WNDCLASSW wc{};
    wc.lpfnWndProc = crashing_proc;
    wc.hInstance = instance;
    wc.lpszClassName = L"VelunaCrasher";
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowW(L"VelunaCrasher", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                              instance, nullptr);
    if (!hwnd) return 4;
    PostMessageW(hwnd, WM_APP, 0, 0);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    return 5;
  }
  return 2;
}
