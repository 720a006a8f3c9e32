// veluna-win-resources: an executable with the program's resources (icon group 32512,
// version block, manifest). Run, it builds the application context as the program
// does and checks that the default window icon came from its own icon resource at the
// system's standard icon size, with real alpha. With --no-icon-resource (a build
// without the resources) it checks that the context is built without an icon.
#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "check.h"
#include "config/context.h"
#include "platform/windows/icon_win.h"

using namespace veluna;

int wmain(int argc, wchar_t** argv) {
  const bool expect_icon = !(argc > 1 && std::wcscmp(argv[1], L"--no-icon-resource") == 0);
  const int cx = GetSystemMetrics(SM_CXICON) > 0 ? GetSystemMetrics(SM_CXICON) : 32;
  const int cy = GetSystemMetrics(SM_CYICON) > 0 ? GetSystemMetrics(SM_CYICON) : 32;

  Result<IconImage> direct = read_icon_image();
  Result<AppContext> context = build_app_context(AssetTable{});
  CHECK(context.ok());
  if (!expect_icon) {
    CHECK(!direct.ok());
    if (context) CHECK(!context->default_window_icon.has_value());
    return wintest::finish("no icon resource");
  }

  CHECK(direct.ok());
  if (!direct) std::fprintf(stderr, "read_icon_image: %s\n", direct.error().text.c_str());
  if (context) {
    CHECK(context->default_window_icon.has_value());
    if (direct && context->default_window_icon) CHECK(*context->default_window_icon == *direct);
  }
  if (direct) {
    const IconImage& icon = *direct;
    CHECK_EQ(icon.pixel_width, static_cast<std::uint32_t>(cx));
    CHECK_EQ(icon.pixel_height, static_cast<std::uint32_t>(cy));
    CHECK_EQ(icon.rgba.size(), static_cast<std::size_t>(cx) * cy * 4);
    if (icon.rgba.size() == static_cast<std::size_t>(cx) * cy * 4) {
      auto px = [&](int x, int y) { return &icon.rgba[(static_cast<std::size_t>(y) * cx + x) * 4]; };
      CHECK_EQ(px(0, 0)[3], 0);            // transparent rounded corner
      CHECK_EQ(px(cx - 1, cy - 1)[3], 0);
      const std::uint8_t* body = px(cx / 8, cy / 2);  // the teal square, red first
      CHECK_EQ(body[3], 255);
      CHECK(body[0] < body[2]);
      CHECK(body[2] > 80);
      std::printf("icon %dx%d, body pixel %d,%d,%d,%d\n", cx, cy, body[0], body[1], body[2], body[3]);
    }
  }
  return wintest::finish("context icon");
}
