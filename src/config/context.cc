#include "config/context.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "base/url.h"
#include "config/alloc_guard.h"
#include "platform/thread.h"

namespace veluna {

namespace {

// The report of a compiled-in value that failed to convert: which thread, where,
// and the converter's own description.
void report_failed_conversion(const Error& error) {
  std::string report = "thread '" + current_thread_name() + "' (" +
                       std::to_string(current_thread_os_id()) + ") failed at " +
                       std::string(FAILURE_LOCATION) + ":\nunexpected error value: " + error.text +
                       "\n";
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fflush(stderr);
}

template <class T>
bool failed(const Result<T>& r) {
  if (r) return false;
  report_failed_conversion(r.error());
  return true;
}

}  // namespace

Result<AppContext> build_app_context(AssetTable assets, const ContextSources& sources) {
  FailFastOnRefusedMemory fail_fast;

  // 1. Configuration record: the two addresses are converted here.
  Result<ApplicationConfig> config =
      build_application_config(sources.app_host, sources.updater_pubkey);
  if (failed(config)) return std::move(config).error();

  // 2. The asset table moves into a heap block of its own.
  auto asset_block = std::make_unique<const AssetTable>(std::move(assets));

  // 3. The default window icon; without one the context is built all the same.
  std::optional<IconImage> icon;
  if (Result<IconImage> loaded = load_default_window_icon()) icon = std::move(loaded).value();

  // 4. Package metadata: the version is converted here.
  Result<PackageMetadata> package = build_package_metadata(sources.version_text);
  if (failed(package)) return std::move(package).error();

  // 5. The fifteen catalogues, in key order.
  AccessAuthority authority;
  authority.manifest_map = build_manifest_map();

  // 6. Resolved grants: 40 URL patterns and 50 label patterns are converted here.
  Result<SortedMap<std::vector<CommandGrant>>> grants =
      build_allowed_grants(sources.app_host, sources.sign_in_hosts, sources.window_label);
  if (failed(grants)) return std::move(grants).error();
  authority.allowed_grants = std::move(grants).value();
  for (const auto& [id, scope] : authority.command_scopes) {
    (void)scope;
    authority.command_scope_cache.emplace(id, ScopeStore{});
  }
  authority.has_program_manifest = true;

  // 7. Assembly.
  AppContext context;
  context.config = std::move(config).value();
  context.package = std::move(package).value();
  context.default_window_icon = std::move(icon);
  context.authority = std::move(authority);
  context.assets = std::move(asset_block);
  return context;
}

Result<AppContext> create_app_context(const ContextSources& sources) {
  AssetTable assets;
  std::optional<Result<AppContext>> outcome;
  Status started = thread_run_with_stack(
      CONTEXT_THREAD_STACK_BYTES,
      [&] {
        FailFastOnRefusedMemory fail_fast;
        outcome.emplace(build_app_context(std::move(assets), sources));
      },
      "veluna-context");
  if (!started) return std::move(started).error();
  if (!outcome || !*outcome) return make_error(std::string(CONTEXT_FAILURE_TEXT));
  return std::move(*outcome).value();
}

void exit_after_context_failure(const Error& error) {
  std::string line = "VELUNA desktop could not start: " + error.text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  // No static destructors: nothing of the shell exists yet, and nothing needs saving.
  std::_Exit(101);
}

AccessDecision check_page_command(const AppContext& context, const PageCall& call) {
  return check_page_command(context.authority,
                            local_content_rule(context.config.build.frontend_url), call);
}

Status check_page_access(const AppContext& context, std::string_view command,
                         std::string_view page_address, std::string_view window_label,
                         std::string_view webview_label) {
  auto page = parse_url(page_address);
  if (!page) return Error{refusal_text(command)};
  AccessDecision d =
      check_page_command(context, PageCall{command, window_label, webview_label, *page});
  if (d.route == AccessRoute::refused)
    return Error{d.refusal.empty() ? refusal_text(command) : d.refusal};
  return {};
}

}  // namespace veluna
