// Semantic Versioning 2.0.0 text and precedence.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace veluna {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;    // pre-release identifiers
  std::vector<std::string> build;  // build metadata identifiers

  std::string to_string() const;  // canonical text
  bool operator==(const Version&) const = default;
};

// Strict SemVer 2.0.0 text ("1.2.3-rc.1+b5"); no leading "v", no leading zeros.
[[nodiscard]] Result<Version> parse_version(std::string_view text);

// SemVer precedence: <0, 0 or >0. Build metadata is ignored.
int compare_precedence(const Version& a, const Version& b);

}  // namespace veluna
