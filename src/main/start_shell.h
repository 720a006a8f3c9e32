// The program's entry: assembles the shell, builds the application context on a
// thread of its own, builds the shell and hands the first thread to its event loop.
#pragma once

#include <functional>

#include "config/context.h"
#include "platform/shell.h"

namespace veluna {

// Text and code of a failed start.
inline constexpr std::string_view START_FAILURE_TEXT = "VELUNA desktop could not start";
inline constexpr std::string_view THREAD_FAILURE_TEXT = "unable to create thread with 8MiB stack";
inline constexpr int START_FAILURE_EXIT_CODE = 101;

// Steps 1 to 5: the builder with DownloadState, the page-command handler, the
// facilities in their order and the set-up hook.
AppBuilder assemble_shell();

// The steps of start-up that reach the system, replaceable for tests.
struct ShellStartup {
  std::function<Result<AppContext>()> create_context = [] { return create_app_context(); };
  std::function<Result<AppHandle>(AppBuilder, AppContext)> build_app = shell_build_app;
  std::function<int(const AppHandle&)> run_loop = shell_run_loop;
};

// Runs start-up to its end and gives the process's exit code: 101 after a failure
// (its text already written to the standard error stream), else the event loop's.
[[nodiscard]] int run_shell(const ShellStartup& startup = {});

// run_shell(), then ends the process with its code.
[[noreturn]] void start_shell();

}  // namespace veluna
