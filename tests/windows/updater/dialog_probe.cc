// Looks at the program's dialogs from outside, as an accessibility tool would, for the
// end-to-end update test (update_at_start.py):
//
//   win_dialog_probe dialogs TITLE OUT.json SECONDS
//     TITLE is a JSON string (ASCII with \u escapes: wine reads the command line in the
//     locale's code page). Waits (up to SECONDS) for a visible top-level window titled TITLE and
//     writes, for every such window, its X11 window, its child controls with their classes and
//     texts, and for each push button whether its label is drawn as the glyphs of its text: the
//     button's pixels on the screen hold the label drawn with the dialog font, and that
//     drawing differs from the one of characters the fonts do not have (empty boxes).
//   win_dialog_probe close-main
//     Asks the program's window to close (WM_CLOSE), as its close button does.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/windows/win_text.h"

namespace {

using json = nlohmann::json;

std::wstring text_of(HWND hwnd) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length))
    return {};
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutW(hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                           SMTO_ABORTIFHUNG, 5000, &copied)) {
    return {};
  }
  text.resize(copied);
  return text;
}

std::wstring class_of(HWND hwnd) {
  wchar_t name[256] = {};
  GetClassNameW(hwnd, name, 256);
  return name;
}

// A picture reduced to ink (darker than half-way between its lightest and darkest
// pixel) and background, cut to the ink's bounding box.
struct Ink {
  int width = 0, height = 0;
  std::vector<unsigned char> on;
  bool at(int x, int y) const { return on[static_cast<std::size_t>(y) * width + x] != 0; }
  std::size_t count() const {
    return static_cast<std::size_t>(std::count(on.begin(), on.end(), 1));
  }
};

Ink ink_of(const std::vector<DWORD>& pixels, int width, int height) {
  auto luminance = [](DWORD p) {
    return (GetRValue(p) * 30 + GetGValue(p) * 59 + GetBValue(p) * 11) / 100;
  };
  int lo = 255, hi = 0;
  for (DWORD p : pixels) {
    lo = std::min(lo, luminance(p));
    hi = std::max(hi, luminance(p));
  }
  Ink ink;
  if (hi - lo < 64) return ink;  // no text on it
  const int threshold = (lo + hi) / 2;
  int left = width, right = -1, top = height, bottom = -1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (luminance(pixels[static_cast<std::size_t>(y) * width + x]) < threshold) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
  }
  if (right < 0) return ink;
  ink.width = right - left + 1;
  ink.height = bottom - top + 1;
  ink.on.resize(static_cast<std::size_t>(ink.width) * ink.height);
  for (int y = 0; y < ink.height; ++y)
    for (int x = 0; x < ink.width; ++x)
      ink.on[static_cast<std::size_t>(y) * ink.width + x] =
          luminance(pixels[static_cast<std::size_t>(y + top) * width + x + left]) < threshold;
  return ink;
}

// Pixels (0x00RRGGBB) of a top-down 32-bit picture drawn by `draw`, or copied from the
// screen when `draw` is empty.
template <class Draw>
std::vector<DWORD> picture(int width, int height, Draw draw) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = -height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  std::vector<DWORD> out;
  if (bitmap && bits) {
    HGDIOBJ old = SelectObject(dc, bitmap);
    draw(dc, screen);
    GdiFlush();
    const DWORD* p = static_cast<const DWORD*>(bits);
    out.assign(p, p + static_cast<std::size_t>(width) * height);
    for (DWORD& v : out) v = RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);  // BGRX → COLORREF
    SelectObject(dc, old);
    DeleteObject(bitmap);
  }
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return out;
}

Ink drawn(HFONT font, const std::wstring& text) {
  const int width = 400, height = 80;
  auto pixels = picture(width, height, [&](HDC dc, HDC) {
    RECT r{0, 0, width, height};
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
              DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    SelectObject(dc, old);
  });
  return ink_of(pixels, width, height);
}

Ink on_screen(HWND control) {
  RECT r{};
  GetWindowRect(control, &r);
  const int width = r.right - r.left, height = r.bottom - r.top;
  if (width <= 0 || height <= 0) return {};
  // Two pixels in from each side: the button's own border is not text.
  auto pixels = picture(width, height, [&](HDC dc, HDC screen) {
    BitBlt(dc, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
  });
  std::vector<DWORD> inner;
  for (int y = 3; y < height - 3; ++y)
    for (int x = 3; x < width - 3; ++x)
      inner.push_back(pixels[static_cast<std::size_t>(y) * width + x]);
  return ink_of(inner, width - 6, height - 6);
}

// The smallest share of `small`'s ink-or-background pixels that differ from `big` at any
// place where `small` fits inside it (1 when it fits nowhere).
double best_mismatch(const Ink& big, const Ink& small) {
  if (small.width == 0 || small.width > big.width || small.height > big.height) return 1.0;
  double best = 1.0;
  const double area = static_cast<double>(small.width) * small.height;
  for (int oy = 0; oy + small.height <= big.height; ++oy) {
    for (int ox = 0; ox + small.width <= big.width; ++ox) {
      int differ = 0;
      for (int y = 0; y < small.height; ++y)
        for (int x = 0; x < small.width; ++x) differ += small.at(x, y) != big.at(ox + x, oy + y);
      best = std::min(best, differ / area);
    }
  }
  return best;
}

bool same(const Ink& a, const Ink& b) {
  return a.width == b.width && a.height == b.height && a.on == b.on;
}

// Whether the button shows its label as glyphs (see the top of the file).
json label_drawing(HWND button, const std::wstring& label, HFONT font) {
  const Ink shown = on_screen(button);
  const Ink glyphs = drawn(font, label);
  const Ink boxes = drawn(font, std::wstring(label.size(), L'\xE000'));
  const double mismatch = best_mismatch(shown, glyphs);
  return {{"ink_pixels", shown.count()},
          {"mismatch", mismatch},
          {"differs_from_boxes", glyphs.count() > 0 && !same(glyphs, boxes)},
          {"drawn_as_glyphs", glyphs.count() > 0 && !same(glyphs, boxes) && mismatch <= 0.03}};
}

struct Search {
  std::wstring title;
  std::vector<HWND> found;
};

BOOL CALLBACK collect(HWND hwnd, LPARAM data) {
  auto* search = reinterpret_cast<Search*>(data);
  if (IsWindowVisible(hwnd) && text_of(hwnd) == search->title) search->found.push_back(hwnd);
  return TRUE;
}

BOOL CALLBACK collect_children(HWND hwnd, LPARAM data) {
  reinterpret_cast<std::vector<HWND>*>(data)->push_back(hwnd);
  return TRUE;
}

// The dialog font as the task dialog takes it: the system's message font.
HFONT message_font() {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  return CreateFontIndirectW(&metrics.lfMessageFont);
}

int dialogs(const std::wstring& title, const wchar_t* out_path, int seconds) {
  Search search{title, {}};
  for (int i = 0; i < seconds * 20 && search.found.empty(); ++i) {
    EnumWindows(collect, reinterpret_cast<LPARAM>(&search));
    if (search.found.empty()) Sleep(50);
  }
  Sleep(300);  // drawn once shown
  HFONT font = message_font();
  json out = json::array();
  for (HWND dialog : search.found) {
    json controls = json::array();
    std::vector<HWND> children;
    EnumChildWindows(dialog, collect_children, reinterpret_cast<LPARAM>(&children));
    for (HWND child : children) {
      if (!IsWindowVisible(child)) continue;
      const std::wstring cls = class_of(child);
      const std::wstring text = text_of(child);
      json control = {{"class", veluna::win::narrow_lossy(cls)},
                      {"text", veluna::win::narrow_lossy(text)}};
      if (_wcsicmp(cls.c_str(), L"Button") == 0 && !text.empty()) {
        // A dialog under load may not be painted yet: look again for a few seconds.
        json drawing = label_drawing(child, text, font);
        for (int i = 0; i < 20 && !drawing["drawn_as_glyphs"].get<bool>(); ++i) {
          Sleep(250);
          drawing = label_drawing(child, text, font);
        }
        control["label"] = drawing;
      }
      controls.push_back(control);
    }
    DWORD pid = 0;
    GetWindowThreadProcessId(dialog, &pid);
    out.push_back({{"x11_window",
                    reinterpret_cast<std::uintptr_t>(GetPropW(dialog, L"__wine_x11_whole_window"))},
                   {"pid", pid},
                   {"class", veluna::win::narrow_lossy(class_of(dialog))},
                   {"controls", controls}});
  }
  DeleteObject(font);
  std::ofstream(out_path, std::ios::binary) << out.dump(1);
  return search.found.empty() ? 1 : 0;
}

BOOL CALLBACK close_main(HWND hwnd, LPARAM closed) {
  if (class_of(hwnd) == L"VelunaWindow" && IsWindowVisible(hwnd)) {
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    ++*reinterpret_cast<int*>(closed);
  }
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring command = argc > 1 ? argv[1] : L"";
  if (command == L"dialogs" && argc == 5) {
    const json title = json::parse(veluna::win::narrow_lossy(argv[2]), nullptr, false);
    if (!title.is_string()) return 2;
    return dialogs(veluna::win::widen(title.get<std::string>()), argv[3], _wtoi(argv[4]));
  }
  if (command == L"close-main" && argc == 2) {
    int closed = 0;
    EnumWindows(close_main, reinterpret_cast<LPARAM>(&closed));
    return closed == 1 ? 0 : 1;
  }
  std::fprintf(stderr, "usage: win_dialog_probe dialogs TITLE OUT.json SECONDS | close-main\n");
  return 2;
}
