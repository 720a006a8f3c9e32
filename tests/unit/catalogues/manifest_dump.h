// Text form of the manifest map for review and comparison: one line per
// catalogue, permission, permission set and set member, in map order.
#pragma once

#include <string>

#include "config/manifest.h"

namespace veluna::testing {

[[nodiscard]] std::string dump_manifest_map(const ManifestMap& map);

}  // namespace veluna::testing
