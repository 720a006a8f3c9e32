// The update check that runs once in the background at every start: prepare the
// updater, ask the feed, ask the user, save the window state, then download, verify
// and install, or tell the user why that failed.
#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/async_runtime.h"
#include "platform/shell.h"
#include "updates/update_dialogs.h"
#include "updates/updater.h"
#include "window/window_state.h"

namespace veluna {

// The question: offered version, running version, release notes.
inline constexpr std::string_view UPDATE_PROMPT_TEMPLATE =
    "새 버전 {}이(가) 있습니다. (지금 {})\n\n{}\n\n지금 업데이트할까요? 설치가 끝나면 앱이 다시 "
    "켜집니다.";

// The failure notice: the updater's error text, running version.
inline constexpr std::string_view UPDATE_FAILURE_TEMPLATE =
    "업데이트를 끝내지 못했습니다.\n\n{}\n\n지금 쓰는 {} 버전은 그대로 쓸 수 있습니다. 잠시 뒤 "
    "다시 켜면 다시 "
    "시도합니다.";

// Replaces each "{}" of `template_text`, in order, with the next value as plain text.
// Values are not read again, so braces inside them stay as they are.
std::string format_text(std::string_view template_text,
                        std::initializer_list<std::string_view> values);

// The updater from the running application: the update section of the configuration,
// the package's name and version, the process's arguments, and a before-exit hook
// that runs the shell's clean-up (holding its own application handle).
[[nodiscard]] Result<Updater> prepare_updater(App& app);

// What the task calls, in the order of its steps. The defaults are the real ones;
// tests replace single members.
struct UpdateTaskSteps {
  std::function<Result<Updater>(App&)> prepare = prepare_updater;
  std::function<Result<std::optional<UpdateOffer>>(const Updater&)> query = updater_query_feed;
  std::function<bool(AppHandle, std::string)> ask = ask_to_update;
  std::function<Status(App&, WindowStateFlags)> store_window_state = winstate_store_all;
  // Returns only with the error: a started installer ends the process.
  std::function<Error(const UpdateOffer&)> fetch_and_install = [](const UpdateOffer& offer) {
    return updater_fetch_and_install(offer);
  };
  std::function<bool(AppHandle, std::string)> notify_failure = show_update_failure;
  // Runs a dialog closure on the blocking pool and waits for its answer.
  std::function<Result<bool>(std::function<bool()>)> run_blocking = [](std::function<bool()> fn) {
    return runtime_run_blocking(std::move(fn));
  };
};

// The task itself: one pass over the steps on the calling thread (a thread of the
// run time). Ends silently when the updater cannot be prepared, the feed fails or
// offers nothing, or the user declines.
void check_for_update(AppHandle app, const UpdateTaskSteps& steps = {});

// Starts check_for_update with its own application handle on the run time and
// returns at once; nothing waits for it. Error: the run time could not start it.
[[nodiscard]] Status start_update_task(App& app);

}  // namespace veluna
