// The GTK folder chooser, shown without a nested main loop.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace veluna::gtk {

// Shows a folder chooser titled `title`, without owner window, and returns at once;
// `done` runs on the event loop when it closes, with the chosen local folder or
// nothing (cancelled, closed, or a location that is no local path). Event loop only.
void show_folder_chooser(const std::string& title,
                         std::function<void(std::optional<std::filesystem::path>)> done);

}  // namespace veluna::gtk
