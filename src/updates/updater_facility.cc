#include "updates/updater_facility.h"

#include <string>

#include "config/context.h"
#include "updates/update_settings.h"

namespace veluna {

nlohmann::json updater_section(App& app) {
  const auto& sections = app.context().config.plugin_config;
  const auto section = sections.find(std::string(UpdaterFacility::NAME));
  return section == sections.end() ? nlohmann::json() : section->second;
}

Status UpdaterFacility::setup(App& app) {
  // A missing section reads as null, which is not an object and fails like any misfit.
  auto settings = parse_updater_settings(updater_section(app));
  if (!settings) return Error{facility_settings_error_text(NAME, settings.error().text)};
  return {};
}

std::unique_ptr<UpdaterFacility> make_updater_facility() {
  return std::make_unique<UpdaterFacility>();
}

}  // namespace veluna
