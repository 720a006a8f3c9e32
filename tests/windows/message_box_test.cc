// The two-button message box: it shows the system's information icon, the first button
// answers true, the second false, and cancelling with the close box or Escape (the
// dialog manager's IDCANCEL from no control) answers false. The dialog runs on a thread of
// its own; this thread finds it by its title and answers it as a user would.
#include <windows.h>
// (commctrl.h needs windows.h first)
#include <commctrl.h>

#include <cstdint>
#include <future>
#include <string>
#include <vector>

#include "check.h"
#include "platform/windows/message_box_win.h"

using namespace veluna;

namespace {

HWND find_dialog(const std::wstring& title) {
  for (int i = 0; i < 300; ++i) {
    if (HWND w = FindWindowW(L"#32770", title.c_str()); w && IsWindowVisible(w)) return w;
    Sleep(50);
  }
  return nullptr;
}

// The main icon of a task dialog. Wine's task dialog shows it in a static icon control
// (Windows draws it without a child window, so this looks only where wine puts it).
HICON main_icon(HWND dialog) {
  HICON found = nullptr;
  EnumChildWindows(
      dialog,
      [](HWND w, LPARAM out) -> BOOL {
        wchar_t cls[16] = {};
        GetClassNameW(w, cls, 16);
        if (lstrcmpiW(cls, L"Static") != 0 ||
            (GetWindowLongW(w, GWL_STYLE) & SS_TYPEMASK) != SS_ICON)
          return TRUE;
        *reinterpret_cast<HICON*>(out) =
            reinterpret_cast<HICON>(SendMessageW(w, STM_GETICON, 0, 0));
        return *reinterpret_cast<HICON*>(out) == nullptr;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// The pixels of an icon's colour bitmap at its own size, as 32-bit BGRA rows.
std::vector<std::uint32_t> icon_pixels(HICON icon, int& width, int& height) {
  ICONINFO info{};
  std::vector<std::uint32_t> pixels;
  if (!GetIconInfo(icon, &info)) return pixels;
  BITMAP bm{};
  HBITMAP colour = info.hbmColor ? info.hbmColor : info.hbmMask;
  GetObjectW(colour, sizeof bm, &bm);
  width = bm.bmWidth;
  height = bm.bmHeight;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = -height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  pixels.resize(static_cast<std::size_t>(width) * height);
  HDC dc = GetDC(nullptr);
  GetDIBits(dc, colour, 0, height, pixels.data(), &bi, DIB_RGB_COLORS);
  ReleaseDC(nullptr, dc);
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  return pixels;
}

// True when `icon` shows the system's information icon (and not, say, its warning icon):
// same pixels as the system's icon at the same size.
bool is_information_icon(HICON icon) {
  int w = 0, h = 0;
  const std::vector<std::uint32_t> shown = icon_pixels(icon, w, h);
  if (shown.empty()) return false;
  const auto system_icon = [w, h](LPCWSTR id) {
    int sw = 0, sh = 0;
    HICON loaded = static_cast<HICON>(LoadImageW(nullptr, id, IMAGE_ICON, w, h, LR_SHARED));
    std::vector<std::uint32_t> p =
        loaded ? icon_pixels(loaded, sw, sh) : std::vector<std::uint32_t>{};
    return sw == w && sh == h ? p : std::vector<std::uint32_t>{};
  };
  const auto information = system_icon(IDI_INFORMATION);
  CHECK(!information.empty());
  CHECK(system_icon(IDI_WARNING) != information);  // the comparison tells icons apart
  return shown == information;
}

// Shows the box, lets `answer` act on it, returns the box's result.
std::optional<bool> ask(int round, void (*answer)(HWND)) {
  const std::string title =
      "VELUNA \xEC\x97\x85\xEB\x8D\xB0\xEC\x9D\xB4\xED\x8A\xB8 " + std::to_string(round);
  std::wstring wtitle = L"VELUNA 업데이트 " + std::to_wstring(round);
  MessageBoxRequest request{title, "첫 줄\n\n셋째 줄", MessageKind::Info, "업데이트", "나중에"};
  auto shown =
      std::async(std::launch::async, [request] { return task_dialog_message_box(request); });
  HWND dialog = find_dialog(wtitle);
  CHECK(dialog != nullptr);
  if (!dialog) return std::nullopt;
  CHECK(GetWindow(dialog, GW_OWNER) == nullptr);  // not attached to any window
  HICON icon = main_icon(dialog);
  CHECK(icon != nullptr);
  CHECK(icon != nullptr && is_information_icon(icon));
  answer(dialog);
  if (shown.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    PostMessageW(dialog, WM_CLOSE, 0, 0);  // unblocks the dialog's thread
    shown.wait();
    return std::nullopt;
  }
  Result<bool> result = shown.get();
  CHECK(result.ok());
  if (!result) {
    std::fprintf(stderr, "message box: %s\n", result.error().text.c_str());
    return std::nullopt;
  }
  return *result;
}

}  // namespace

int wmain() {
  struct Case {
    const char* what;
    void (*answer)(HWND);
    bool want;
  };
  const Case cases[] = {
      {"first button", [](HWND d) { PostMessageW(d, TDM_CLICK_BUTTON, 100, 0); }, true},
      {"second button", [](HWND d) { PostMessageW(d, TDM_CLICK_BUTTON, 101, 0); }, false},
      {"close box", [](HWND d) { PostMessageW(d, WM_CLOSE, 0, 0); }, false},
      {"Escape", [](HWND d) { PostMessageW(d, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0); }, false},
  };
  int round = 0;
  for (const auto& c : cases) {
    std::optional<bool> got = ask(++round, c.answer);
    std::printf("%s: %s\n", c.what, got ? (*got ? "true" : "false") : "no answer");
    CHECK(got == std::optional<bool>(c.want));
  }
  return wintest::finish("message box");
}
