// Reads the executable's own icon into the context. Every handle obtained here is
// released on every path, by the holders below.
#include "platform/windows/icon_win.h"

#include <utility>

#include "config/icon_pixels.h"
#include "platform/windows/win_text.h"

namespace veluna {

namespace {

bool is_handle(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

// Owns one handle and hands it to `Release` when the scope ends, unless it is null or
// INVALID_HANDLE_VALUE (GetIconInfo may leave a part of the icon so).
template <class H, auto Release>
class Holder {
 public:
  explicit Holder(H h) : h_(h) {}
  ~Holder() {
    if (valid()) Release(h_);
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  bool valid() const { return is_handle(h_); }
  H get() const { return h_; }

 private:
  H h_;
};

using IconHolder = Holder<HICON, &DestroyIcon>;
using BitmapHolder = Holder<HBITMAP, &DeleteObject>;
using DcHolder = Holder<HDC, &DeleteDC>;

}  // namespace

Result<std::vector<std::uint8_t>> read_bitmap_rows(HBITMAP bitmap, std::int32_t width, std::int32_t height) {
  const auto bytes = icon_buffer_bytes(width, height);
  if (!bytes) return Error{"icon size " + std::to_string(width) + "x" + std::to_string(height) + " is too large"};
  std::vector<std::uint8_t> pixels(*bytes, 0);

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // rows from top to bottom
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;

  DcHolder dc(CreateCompatibleDC(nullptr));
  SetLastError(0);  // so that a short copy without a reason is told apart
  const int copied = GetDIBits(dc.get(), bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS);
  if (copied == height) return pixels;
  if (const DWORD err = GetLastError(); err != 0) return Error{win::os_error_text(err)};
  return Error{icon_short_copy_text(copied, height)};
}

Result<IconImage> read_icon_image() {
  const std::int32_t cx = icon_request_size(GetSystemMetrics(SM_CXICON));
  const std::int32_t cy = icon_request_size(GetSystemMetrics(SM_CYICON));

  HMODULE module = GetModuleHandleW(nullptr);
  if (!module) return Error{win::last_error_text()};
  HANDLE loaded = LoadImageW(module, MAKEINTRESOURCEW(DEFAULT_ICON_RESOURCE), IMAGE_ICON, cx, cy, LR_DEFAULTCOLOR);
  if (!is_handle(loaded)) return Error{win::last_error_text()};
  IconHolder icon(static_cast<HICON>(loaded));

  ICONINFO parts{};
  if (!GetIconInfo(icon.get(), &parts)) return Error{win::last_error_text()};
  // Released in this order when the step ends: colour, mask, icon.
  BitmapHolder mask(parts.hbmMask);
  BitmapHolder colour(parts.hbmColor);
  if (!colour.valid()) return Error{std::string(MONOCHROME_ICON_TEXT)};

  auto pixels = read_bitmap_rows(colour.get(), cx, cy);
  if (!pixels) return std::move(pixels).error();
  if (!icon_has_alpha(*pixels)) {
    auto mask_pixels = read_bitmap_rows(mask.get(), cx, cy);
    if (!mask_pixels) return std::move(mask_pixels).error();
    icon_apply_mask_alpha(*pixels, *mask_pixels);
  }
  icon_swap_red_blue(*pixels);

  IconImage image;
  image.rgba = std::move(pixels).value();
  image.pixel_width = static_cast<std::uint32_t>(cx);
  image.pixel_height = static_cast<std::uint32_t>(cy);
  return image;
}

Result<IconImage> load_default_window_icon() { return read_icon_image(); }

}  // namespace veluna
