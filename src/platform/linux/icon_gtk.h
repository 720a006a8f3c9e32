// The default window icon on GTK.
#pragma once

#include "config/icon.h"

namespace veluna {

// Makes `icon` the default icon of every window the program opens.
void gtk_set_default_window_icon(const IconImage& icon);

}  // namespace veluna
