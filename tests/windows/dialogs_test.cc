// The dialog facility of the Win32 shell: the folder picker answers on the event loop
// with the chosen folder (a Korean name) or nothing when cancelled, while the loop
// goes on; a message box asked for on the event-loop thread is refused at once.
// This thread answers the picker as a user would: types the folder, presses OK.
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <future>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "check.h"
#include "config/context.h"
#include "platform/dialogs.h"
#include "platform/shell.h"

using namespace veluna;
namespace fs = std::filesystem;

namespace {

const wchar_t kTitle[] = L"내려받기 저장 폴더";

HWND find_dialog() {
  for (int i = 0; i < 300; ++i) {
    if (HWND w = FindWindowW(nullptr, kTitle); w && IsWindowVisible(w)) return w;
    Sleep(50);
  }
  return nullptr;
}

BOOL CALLBACK find_edit(HWND child, LPARAM data) {
  wchar_t cls[32] = {};
  GetClassNameW(child, cls, 32);
  if (std::wstring(cls) == L"Edit" && IsWindowVisible(child) && IsWindowEnabled(child)) {
    *reinterpret_cast<HWND*>(data) = child;
    return FALSE;
  }
  return TRUE;
}

struct Answer {
  std::optional<fs::path> folder;
  bool on_loop = false;
};

// Opens the picker from this thread and lets `act` answer it.
std::optional<Answer> pick(Dialogs& dialogs, void (*act)(HWND, const fs::path&),
                           const fs::path& folder) {
  auto answer = std::make_shared<std::promise<Answer>>();
  auto got = answer->get_future();
  dialogs.choose_folder("내려받기 저장 폴더", [answer](std::optional<fs::path> chosen) {
    answer->set_value(Answer{std::move(chosen), on_event_loop_thread()});
  });
  HWND dialog = find_dialog();
  CHECK(dialog != nullptr);
  if (!dialog) return std::nullopt;
  act(dialog, folder);
  if (got.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return std::nullopt;
  return got.get();
}

std::wstring text_of(HWND edit) {
  wchar_t text[MAX_PATH * 2] = {};
  SendMessageW(edit, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text));
  return text;
}

// A dialog still settling writes the name of the folder it selects into the name field
// itself, over what was typed: the folder is typed once the dialog is the active window
// with a focused control, read back before OK, and OK is sent, not posted, so that it
// comes before whatever the dialog queues for itself.
void type_and_accept(HWND dialog, const fs::path& folder) {
  HWND edit = nullptr;
  EnumChildWindows(dialog, find_edit, reinterpret_cast<LPARAM>(&edit));
  CHECK(edit != nullptr);
  if (!edit) return;
  const DWORD thread = GetWindowThreadProcessId(dialog, nullptr);
  GUITHREADINFO gui{};
  gui.cbSize = sizeof gui;
  for (int i = 0; i < 300; ++i) {
    if (GetGUIThreadInfo(thread, &gui) && gui.hwndActive == dialog && gui.hwndFocus) break;
    Sleep(50);
  }
  SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(folder.c_str()));
  CHECK(text_of(edit) == folder.native());
  SendMessageTimeoutW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0, SMTO_NORMAL, 20000,
                      nullptr);
}

// Asked again until the dialog is gone: one still being set up under wine can miss the
// first request.
void cancel(HWND dialog, const fs::path&) {
  for (int i = 0; i < 40 && IsWindow(dialog); ++i) {
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    for (int j = 0; j < 10 && IsWindow(dialog); ++j) Sleep(50);
  }
}

void drive(App& app, const fs::path& folder) {
  Dialogs* dialogs = app.facility<Dialogs>();
  CHECK(dialogs != nullptr);
  if (dialogs) {
    auto chosen = pick(*dialogs, type_and_accept, folder);
    CHECK(chosen.has_value());
    if (chosen) {
      CHECK(chosen->on_loop);
      CHECK(chosen->folder.has_value() && fs::equivalent(*chosen->folder, folder));
      std::error_code same;
      if (chosen->folder && !fs::equivalent(*chosen->folder, folder, same))
        std::wprintf(L"chosen instead: %ls\n", chosen->folder->c_str());
    }
    auto cancelled = pick(*dialogs, cancel, folder);
    CHECK(cancelled.has_value() && !cancelled->folder.has_value());

    // The event loop never blocks on a message box.
    auto refused = run_on_event_loop([&] {
      return dialogs->message_box(MessageBoxRequest{"t", "x", MessageKind::Info, "a", "b"});
    });
    CHECK(!refused.ok());
  }
  app.exit(0);
}

}  // namespace

int wmain() {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const fs::path folder = fs::path(temp) / L"veluna-dialogs-test" / L"저장 폴더";
  std::error_code ec;
  fs::create_directories(folder, ec);

  AppBuilder builder = shell_new_app();
  shell_add_plugin(builder, make_dialogs());
  std::thread driver;
  shell_set_setup_hook(builder, [&](App& app) -> Status {
    driver = std::thread(drive, std::ref(app), folder);
    return {};
  });
  auto context = create_app_context();
  CHECK(context.ok());
  if (context) {
    auto app = shell_build_app(std::move(builder), std::move(context).value());
    CHECK(app.ok());
    if (app) CHECK_EQ(shell_run_loop(app.value()), 0);
  }
  if (driver.joinable()) driver.join();
  fs::remove_all(folder.parent_path(), ec);
  return veluna::wintest::finish("win_dialogs_test");
}
