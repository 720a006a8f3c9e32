// Holds wine's desktop open for a whole test run, as a Windows session's desktop is.
//
// Wine closes the desktop a second after the last program on it ends, and the next
// program that needs a window starts it again. Left to that, a test program becomes the
// desktop's parent: the desktop inherits the test's output pipes, so CTest waits for the
// desktop to end before the test counts as done. Runs in which the desktop ended and
// started again have also seen every later program get no window at all
// (CreateWindowExW failing without an error code). Started first, with output of its
// own, this program makes the desktop and stays on it until the wine server ends it.
//
// Usage: win_desktop_keeper READY_FILE
// READY_FILE is written once a window could be made on the desktop; on failure the
// program says why and ends with 1.
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: win_desktop_keeper READY_FILE\n");
    return 2;
  }
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"VelunaTestDesktopKeeper";
  if (!RegisterClassExW(&wc)) {
    std::fprintf(stderr, "desktop keeper: no window class (os error %lu)\n", GetLastError());
    return 1;
  }
  // A top-level window (never shown) needs the desktop and its display driver: once it
  // exists, the desktop is up and other programs can make windows on it.
  SetLastError(0);
  HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, wc.lpszClassName, L"", WS_POPUP, 0, 0, 1, 1, nullptr,
                                nullptr, wc.hInstance, nullptr);
  if (!window) {
    std::fprintf(stderr, "desktop keeper: no window on the desktop (os error %lu)\n", GetLastError());
    return 1;
  }
  HANDLE ready = CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (ready == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "desktop keeper: cannot write the ready file (os error %lu)\n", GetLastError());
    return 1;
  }
  CloseHandle(ready);
  std::printf("desktop keeper: ready\n");
  std::fflush(stdout);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}
