// The fourteen catalogues of the shell's core and of the facilities that the
// program enables. They are vocabulary only: nothing here grants a command.
#pragma once

#include "config/manifest.h"

namespace veluna::catalogues {

// Inserts the fourteen catalogues into `map`, in key order.
void add_shell_catalogues(ManifestMap& map);

}  // namespace veluna::catalogues
