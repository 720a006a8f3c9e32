// The application context: everything the shell needs to know about the application
// before it is built, compiled in and built once at start-up.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "config/access.h"
#include "config/app_config.h"
#include "config/assets.h"
#include "config/icon.h"
#include "veluna/deployment.h"

namespace veluna {

struct AppContext {
  ApplicationConfig config;
  PackageMetadata package;
  std::optional<std::vector<std::uint8_t>> auxiliary_data;  // absent
  std::optional<IconImage> default_window_icon;             // absent when reading it failed
  AccessAuthority authority;
  std::unique_ptr<const AssetTable> assets;  // empty: the program ships no pages
  std::optional<std::vector<std::string>> facility_page_scripts;  // absent
};

// The compiled-in values that the builder converts. The defaults are the program's
// own; a build with other values exists for tests of the failure paths.
struct ContextSources {
  std::string_view app_host = APP_HOST;
  std::array<std::string_view, 3> sign_in_hosts = SIGN_IN_HOSTS;
  std::string_view updater_pubkey = UPDATER_PUBKEY;
  std::string_view version_text = VERSION_TEXT;
  std::string_view window_label = MAIN_WINDOW_LABEL;
};

// Where a failed conversion is reported, the same for every conversion.
inline constexpr std::string_view FAILURE_LOCATION = "src/main:225:14";

// Builds the context from `sources`, taking over `assets`. A refused memory request
// ends the process (fail-fast, see alloc_guard.h). A failed conversion writes the
// report (thread name and number, location, "unexpected error value: " and the
// converter's description) to the standard error stream and returns the converter's
// error; nothing of the partly built context survives.
[[nodiscard]] Result<AppContext> build_app_context(AssetTable assets,
                                                   const ContextSources& sources = {});

// What start_shell runs: an empty asset table and build_app_context on the
// context-creation thread (8 MiB stack), waiting for it. The error is
// CONTEXT_FAILURE_TEXT when the build failed (its report is already written), or the
// reason the thread could not be started.
[[nodiscard]] Result<AppContext> create_app_context(const ContextSources& sources = {});

inline constexpr std::string_view CONTEXT_FAILURE_TEXT =
    "the application context could not be built";

// Writes "VELUNA desktop could not start: " and the error's text to the standard
// error stream and ends the process with exit code 101.
[[noreturn]] void exit_after_context_failure(const Error& error);

// The access check for a page of this context: local content is judged against the
// configuration's frontend address.
AccessDecision check_page_command(const AppContext& context, const PageCall& call);

// The same for a call whose page address is still text (as the engine gives it): ok, or
// the refusal text ("Command {} not allowed by ACL" for an address that does not parse).
[[nodiscard]] Status check_page_access(const AppContext& context, std::string_view command,
                                       std::string_view page_address, std::string_view window_label,
                                       std::string_view webview_label);

}  // namespace veluna
