// The window-state record and its file ".window-state.json": flags that select the
// saved properties, the ten-field record, the strict reader and the exact writer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace veluna {

// Bit set of the window properties that a save or a restore covers.
enum class WindowStateFlags : std::uint32_t {
  none = 0,
  size = 1,
  position = 2,
  maximized = 4,
  visible = 8,
  decorations = 16,
  fullscreen = 32,
};

constexpr WindowStateFlags operator|(WindowStateFlags a, WindowStateFlags b) {
  return static_cast<WindowStateFlags>(static_cast<std::uint32_t>(a) |
                                       static_cast<std::uint32_t>(b));
}

// True when `flags` holds any bit of `bits`.
constexpr bool has_any(WindowStateFlags flags, WindowStateFlags bits) {
  return (static_cast<std::uint32_t>(flags) & static_cast<std::uint32_t>(bits)) != 0;
}

// Size, position and maximized state (7): the one value the program uses.
inline constexpr WindowStateFlags TRACKED_WINDOW_STATE =
    WindowStateFlags::size | WindowStateFlags::position | WindowStateFlags::maximized;

// One window's saved state, physical pixels. Field order is the file's order.
struct SavedWindowState {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t prev_x = 0;
  std::int32_t prev_y = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;

  bool operator==(const SavedWindowState&) const = default;
  // A record equal to the default one stands for "nothing saved".
  bool is_default() const { return *this == SavedWindowState{}; }
};

// Records by window label.
using WindowStateRecords = std::map<std::string, SavedWindowState>;

inline constexpr std::string_view WINDOW_STATE_FILE_NAME = ".window-state.json";

// Reads the file's text. Any break of the format (a byte-order mark, text around the
// object, a record with a missing or repeated key, a number that is not an integer of
// the field's range, an array record of other than ten values, ...) gives nothing:
// the caller then starts from an empty store.
std::optional<WindowStateRecords> parse_window_state_text(std::string_view text);

// The file's text for `records`: "{}" when empty, else two-space members holding
// four-space fields, without a final line feed.
std::string write_window_state_text(const WindowStateRecords& records);

// Reads and parses the file at `path`; a missing, unreadable or broken file, and
// anything in its place that is not a regular file of at most 1 MiB, gives an empty map.
WindowStateRecords read_window_state_file(const std::filesystem::path& path);

}  // namespace veluna
