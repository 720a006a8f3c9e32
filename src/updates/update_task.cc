/*
 * Runs one background update check for the running application by tying together the updater, the
 * dialogs and the window-state store. start_update_task spawns check_for_update on the run time
 * with a cloned application handle. check_for_update calls the UpdateTaskSteps in a fixed order
 * and returns quietly at each refusal. It reaches the failure notice only when fetch_and_install
 * comes back, which happens only on error. format_text fills both dialog templates.
 */
#include "updates/update_task.h"

#include <utility>

#include "config/context.h"
#include "platform/async_runtime.h"
#include "platform/single_instance.h"
#include "updates/updater_facility.h"

namespace veluna {

std::string format_text(std::string_view template_text,
                        std::initializer_list<std::string_view> values) {
  std::string out;
  out.reserve(template_text.size());
  auto next = values.begin();
  std::size_t at = 0;
  while (at < template_text.size()) {
    const std::size_t hole = template_text.find("{}", at);
    // Holes left over when the values run out stay as a literal {}, and surplus values are
    // dropped: "a{}b{}" with the one value "x" gives "axb{}".
    if (hole == std::string_view::npos || next == values.end()) break;
    out.append(template_text, at, hole - at);
    out.append(*next++);
    at = hole + 2;
  }
  out.append(template_text.substr(at));
  return out;
}

Result<Updater> prepare_updater(App& app) {
  const AppContext& context = app.context();
  return updater_prepare(updater_section(app), context.package.version,
                         context.package.product_name, process_arguments(),
                         [handle = shell_clone_app_handle(app)] { handle->cleanup_before_exit(); });
}

void check_for_update(AppHandle app, const UpdateTaskSteps& steps) {
  if (!app) return;

  // A failure to prepare, such as a configuration without endpoints, ends the task without any
  // message.
  auto updater = steps.prepare(*app);
  if (!updater) return;

  auto queried = steps.query(updater.value());
  // A failed query and a query that found nothing to offer both end here silently.
  if (!queried || !queried.value()) return;
  const UpdateOffer offer = std::move(*queried.value());

  // The feed's texts are cut to what the question can show; the offer keeps them whole.
  const std::string version = cut_for_dialog(offer.version, kShownVersion);
  const std::string notes = cut_for_dialog(offer.notes.value_or(std::string()), kShownNotes);
  std::string question =
      format_text(UPDATE_PROMPT_TEMPLATE, {version, offer.current_version, notes});
  // The dialog runs on the blocking pool with its own handle while this thread waits; a failure to
  // run it counts the same as a refusal.
  Result<bool> consent = steps.run_blocking(
      [ask = steps.ask, handle = shell_clone_app_handle(*app),
       text = std::move(question)]() mutable { return ask(std::move(handle), std::move(text)); });
  if (!consent || !consent.value()) return;

  // Installing ends the process without the shell's exit event, so the window state
  // is written here; the update goes on whether that works or not.
  (void)steps.store_window_state(*app, TRACKED_WINDOW_STATE);

  // Returns only when the installer did not take over the process, so from here on the update has
  // failed.
  const Error failure = steps.fetch_and_install(offer);

  std::string notice = format_text(
      UPDATE_FAILURE_TEMPLATE, {cut_for_dialog(failure.text, kShownError), offer.current_version});
  (void)steps.run_blocking(
      [notify = steps.notify_failure, handle = shell_clone_app_handle(*app),
       text = std::move(notice)]() mutable { return notify(std::move(handle), std::move(text)); });
}

Status start_update_task(App& app) {
  return runtime_spawn_task(
      [handle = shell_clone_app_handle(app)]() mutable { check_for_update(std::move(handle)); });
}

}  // namespace veluna
