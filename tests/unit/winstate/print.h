// Readable failure output for the records.
#pragma once

#include <ostream>

#include "window/second_launch.h"
#include "window/window_state_file.h"

namespace veluna {

// gtest finds PrintTo in the records' namespace. Flags appear only when they differ from a plain,
// visible, decorated window.
inline void PrintTo(const SavedWindowState& r, std::ostream* os) {
  *os << "{w " << r.width << " h " << r.height << " x " << r.x << " y " << r.y << " prev " << r.prev_x << ","
      << r.prev_y << (r.maximized ? " max" : "") << (r.visible ? "" : " hidden") << (r.decorated ? "" : " undecorated")
      << (r.fullscreen ? " full" : "") << "}";
}

inline void PrintTo(const SecondLaunchRequest& r, std::ostream* os) {
  *os << "{folder \"" << r.working_folder << "\" args [";
  // Each argument is quoted, so an empty argument stays visible as a pair of quotes.
  for (const auto& a : r.args) *os << "\"" << a << "\" ";
  *os << "]}";
}

}  // namespace veluna
