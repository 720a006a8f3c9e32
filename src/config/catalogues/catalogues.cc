#include "config/catalogues/catalogues.h"

namespace veluna::catalogues {

void add_shell_catalogues(ManifestMap& map) {
  (void)map;
}

}  // namespace veluna::catalogues
