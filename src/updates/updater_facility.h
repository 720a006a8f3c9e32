// The updater facility: checks the update section of the configuration while the
// shell is built, so that settings the updater could not use stop the start.
#pragma once

#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "platform/shell.h"

namespace veluna {

class UpdaterFacility final : public Plugin {
 public:
  // Also the key of the update section among the facility settings.
  static constexpr std::string_view NAME = "updater";

  std::string_view name() const override { return NAME; }
  // Reads the update section: an unknown value, a wrong type or an endpoint that is
  // not https fails with the updater's own text inside the shell's settings text.
  [[nodiscard]] Status setup(App& app) override;
};

std::unique_ptr<UpdaterFacility> make_updater_facility();

// The update section of the application's configuration; null when it is missing.
[[nodiscard]] nlohmann::json updater_section(App& app);

}  // namespace veluna
