// Lists the resources of the executable named on the command line: icon group 32512
// with the six PNG images, the version block and the manifest (common controls 6,
// per-monitor DPI awareness, long paths).
#include <windows.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "check.h"
#include "platform/windows/win_text.h"

using namespace veluna;

namespace {

#pragma pack(push, 2)
// Mirrors one 14-byte entry of an icon group resource: four bytes, two WORDs, a DWORD and the id.
// Packing to 2 keeps `bytes` at offset 8 and `id` right after it with no padding, so a memcpy from
// the resource bytes lines up field for field.
struct GroupEntry {
  BYTE width, height, colours, reserved;
  WORD planes, bit_count;
  DWORD bytes;
  WORD id;
};
// The six-byte header that comes before the entries. `type` is 1 for an icon group, and `count`
// gives how many GroupEntry records follow it.
struct GroupHeader {
  WORD reserved, type, count;
};
#pragma pack(pop)

// Returns a view into the module's loaded resource data, which stays valid until FreeLibrary. When
// any step fails it returns an empty view, and the callers' size checks then report it.
std::string_view resource_bytes(HMODULE m, LPCWSTR name, LPCWSTR type) {
  HRSRC r = FindResourceW(m, name, type);
  if (!r) return {};
  HGLOBAL g = LoadResource(m, r);
  const void* p = g ? LockResource(g) : nullptr;
  return p ? std::string_view(static_cast<const char*>(p), SizeofResource(m, r))
           : std::string_view{};
}

std::string version_string(const std::vector<char>& block, const wchar_t* key) {
  wchar_t* value = nullptr;
  UINT len = 0;
  std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + key;
  if (!VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &len) || !value)
    return "<none>";
  // `len` counts the terminating null, so one character is dropped. A length of 0 stays 0 rather
  // than wrapping around.
  return win::narrow_lossy(std::wstring_view(value, len ? len - 1 : 0));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  HMODULE m =
      LoadLibraryExW(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  CHECK(m != nullptr);
  // Stops here when the file cannot be loaded, since every later lookup needs the module.
  if (!m) return wintest::finish("resources");

  // Icon group 32512: six 32-bit images of 16, 24, 32, 48, 64 and 256 pixels, PNG inside.
  std::string_view group = resource_bytes(m, MAKEINTRESOURCEW(32512), RT_GROUP_ICON);
  CHECK(group.size() >= sizeof(GroupHeader));
  if (group.size() >= sizeof(GroupHeader)) {
    GroupHeader h;
    std::memcpy(&h, group.data(), sizeof h);
    CHECK_EQ(h.type, 1);
    CHECK_EQ(h.count, 6);
    std::set<int> sizes;
    // Stops at the declared count or where the group's bytes run out, whichever comes first, so a
    // short group is never read past its end. The count check above still reports the mismatch.
    for (WORD i = 0; i < h.count && sizeof h + (i + 1) * sizeof(GroupEntry) <= group.size(); ++i) {
      GroupEntry e;
      std::memcpy(&e, group.data() + sizeof h + i * sizeof e, sizeof e);
      // A width or height byte of 0 stands for 256, because the byte cannot hold 256. The largest
      // image therefore stores 0 and 0 and counts as side 256.
      const int side = e.width == 0 ? 256 : e.width;
      CHECK_EQ(static_cast<int>(e.height == 0 ? 256 : e.height), side);
      CHECK_EQ(e.bit_count, 32);
      sizes.insert(side);
      std::string_view image = resource_bytes(m, MAKEINTRESOURCEW(e.id), RT_ICON);
      // The size an entry declares must equal the size of the RT_ICON resource its id names.
      CHECK_EQ(image.size(), static_cast<std::size_t>(e.bytes));
      // Each image must open with the eight-byte PNG file signature, not with a bitmap header.
      CHECK(image.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8));
    }
    CHECK(sizes == (std::set<int>{16, 24, 32, 48, 64, 256}));
  }

  // The version block.
  DWORD ignored = 0;
  // Reads the version block from the file on disk, not from the module loaded above.
  const DWORD size = GetFileVersionInfoSizeW(argv[1], &ignored);
  CHECK(size > 0);
  std::vector<char> block(size);
  if (size > 0 && GetFileVersionInfoW(argv[1], 0, size, block.data())) {
    CHECK_EQ(version_string(block, L"CompanyName"), std::string("Harvane Construction"));
    CHECK_EQ(version_string(block, L"ProductName"), std::string("VELUNA"));
    CHECK_EQ(version_string(block, L"FileDescription"), std::string("VELUNA"));
    CHECK_EQ(version_string(block, L"FileVersion"), std::string("0.4.1"));
    CHECK_EQ(version_string(block, L"ProductVersion"), std::string("0.4.1"));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    CHECK(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &len) && fixed);
    if (fixed) {
      CHECK_EQ(fixed->dwFileVersionMS, static_cast<DWORD>(MAKELONG(4, 0)));
      CHECK_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(MAKELONG(0, 1)));
    }
  } else {
    CHECK(!"GetFileVersionInfoW");
  }

  // The manifest asks for common controls 6.
  std::string_view manifest = resource_bytes(m, MAKEINTRESOURCEW(1), RT_MANIFEST);
  // Resource id 1 holds an executable's manifest. These checks are plain substring searches, so
  // layout elsewhere in the XML does not affect them.
  CHECK(manifest.find("Microsoft.Windows.Common-Controls") != std::string_view::npos);
  CHECK(manifest.find("version=\"6.0.0.0\"") != std::string_view::npos);
  // ... and per-monitor DPI awareness: the window scales itself on each monitor.
  CHECK(manifest.find(">PerMonitorV2, PerMonitor<") != std::string_view::npos);
  // ... and paths beyond MAX_PATH, where the system allows them.
  CHECK(manifest.find(
            "<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">"
            "true</longPathAware>") != std::string_view::npos);

  FreeLibrary(m);
  return wintest::finish("resources");
}
