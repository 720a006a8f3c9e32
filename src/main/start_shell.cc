#include "main/start_shell.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "downloads/download_state.h"
#include "downloads/downloads.h"
#include "platform/dialogs.h"
#include "platform/opener.h"
#include "updates/updater_facility.h"
#include "window/main_window.h"
#include "window/second_launch.h"
#include "window/window_state.h"

namespace veluna {

namespace {

void write_stderr_line(const std::string& text) {
  std::string line = text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

AppBuilder assemble_shell() {
  AppBuilder builder = shell_new_app();
  shell_register_state(builder, std::make_unique<DownloadState>());
  shell_set_command_handler(builder, handle_page_command);

  // Facilities, set up in this order while the shell is built; the second-launch
  // guard comes first so that a second start ends before anything else is set up.
  shell_add_plugin(builder, shell_single_instance_guard(handle_second_instance));
  shell_add_plugin(builder, make_system_opener());
  shell_add_plugin(builder, make_updater_facility());
  shell_add_plugin(builder, make_dialogs());
  shell_add_plugin(builder, winstate_plugin(winstate_plugin_config()));

  shell_set_setup_hook(builder, setup_main_window);
  return builder;
}

int run_shell(const ShellStartup& startup) {
  AppBuilder builder = assemble_shell();

  auto context = startup.create_context();
  if (!context) {
    const std::string& text = context.error().text;
    if (text == CONTEXT_FAILURE_TEXT) {
      // The context thread has written its own report already.
      write_stderr_line(text);
    } else {
      write_stderr_line(std::string(THREAD_FAILURE_TEXT) + ": " + text);
    }
    return START_FAILURE_EXIT_CODE;
  }

  auto app = startup.build_app(std::move(builder), std::move(context).value());
  if (!app) {
    write_stderr_line(std::string(START_FAILURE_TEXT) + ": " + app.error().text);
    return START_FAILURE_EXIT_CODE;
  }
  return startup.run_loop(app.value());
}

void start_shell() {
  int code = run_shell();
  std::fflush(nullptr);
  // The shell has saved what it keeps at its exit event; skip the engine's teardown.
  std::_Exit(code);
}

}  // namespace veluna
