// The system opener: hands a URL or a file path to the system's default handler.
#pragma once

#include <memory>
#include <string_view>

#include "base/result.h"
#include "platform/shell.h"

namespace veluna {

// The facility ("opener"). Added with shell_add_plugin; found by type.
class SystemOpener : public Plugin {
 public:
  std::string_view name() const override { return "opener"; }
  // Opens `target` (an address or a file path) with the default handler, naming no
  // program; returns once the system has taken it. Error: a displayable text.
  [[nodiscard]] virtual Status open_with_default(std::string_view target) = 0;
};

// The system's opener for this platform (backend).
std::unique_ptr<SystemOpener> make_system_opener();

// `system_open_with_default` through the running application's opener facility.
[[nodiscard]] Status system_open_with_default(App& app, std::string_view target);

}  // namespace veluna
