// The default window icon on Linux: the program's 32 × 32 icon, compiled in as PNG
// bytes (icons/icon-32.png), decoded with gdk-pixbuf. It stands in for the Windows
// executable's icon resource, so no icon file is read from disk at start.
#include "platform/linux/icon_gtk.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <cstring>
#include <memory>

#include "config/icon_pixels.h"

namespace veluna {

extern const unsigned char kDefaultIconPng[];
extern const std::size_t kDefaultIconPng_size;

namespace {

// The size a window icon is drawn at; GTK scales it where the desktop wants another.
constexpr std::int32_t kIconSize = 32;

struct Unref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
template <class T>
using GPtr = std::unique_ptr<T, Unref>;

Result<GPtr<GdkPixbuf>> decode_png(const unsigned char* bytes, std::size_t size) {
  GPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
  if (!loader) return Error{"no PNG loader in gdk-pixbuf"};
  GError* error = nullptr;
  if (!gdk_pixbuf_loader_write(loader.get(), bytes, size, &error) ||
      !gdk_pixbuf_loader_close(loader.get(), &error)) {
    std::string text = error ? error->message : "the icon could not be decoded";
    if (error) g_error_free(error);
    return Error{text};
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
  if (!pixbuf) return Error{"the icon could not be decoded"};
  return GPtr<GdkPixbuf>(GDK_PIXBUF(g_object_ref(pixbuf)));
}

}  // namespace

Result<IconImage> load_default_window_icon() {
  auto decoded = decode_png(kDefaultIconPng, kDefaultIconPng_size);
  if (!decoded) return std::move(decoded).error();
  GPtr<GdkPixbuf> pixbuf = std::move(decoded).value();
  if (!gdk_pixbuf_get_has_alpha(pixbuf.get())) {
    pixbuf.reset(gdk_pixbuf_add_alpha(pixbuf.get(), FALSE, 0, 0, 0));
  }
  if (gdk_pixbuf_get_width(pixbuf.get()) != kIconSize || gdk_pixbuf_get_height(pixbuf.get()) != kIconSize) {
    pixbuf.reset(gdk_pixbuf_scale_simple(pixbuf.get(), kIconSize, kIconSize, GDK_INTERP_BILINEAR));
  }
  if (!pixbuf || gdk_pixbuf_get_n_channels(pixbuf.get()) != 4 || gdk_pixbuf_get_bits_per_sample(pixbuf.get()) != 8) {
    return Error{"the icon has no 8-bit RGBA form"};
  }
  const auto bytes = icon_buffer_bytes(kIconSize, kIconSize);
  if (!bytes) return Error{"icon too large"};
  IconImage icon;
  icon.pixel_width = kIconSize;
  icon.pixel_height = kIconSize;
  icon.rgba.resize(*bytes);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
  const guchar* rows = gdk_pixbuf_read_pixels(pixbuf.get());
  const std::size_t row_bytes = std::size_t{kIconSize} * 4;
  for (std::int32_t y = 0; y < kIconSize; ++y) {
    std::memcpy(icon.rgba.data() + y * row_bytes, rows + static_cast<std::ptrdiff_t>(y) * stride, row_bytes);
  }
  return icon;
}

void gtk_set_default_window_icon(const IconImage& icon) {
  if (icon.pixel_width == 0 || icon.pixel_height == 0 ||
      icon.rgba.size() != std::size_t{icon.pixel_width} * icon.pixel_height * 4) {
    return;
  }
  // GTK keeps the icon beyond this call: it gets a copy of the pixels.
  GBytes* pixels = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8,
                                                   static_cast<int>(icon.pixel_width),
                                                   static_cast<int>(icon.pixel_height),
                                                   static_cast<int>(icon.pixel_width * 4)));
  g_bytes_unref(pixels);
  if (pixbuf) gtk_window_set_default_icon(pixbuf.get());
}

}  // namespace veluna
