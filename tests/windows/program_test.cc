// The program itself, started as a user would, from copies in folders of their own:
// - without WebView2Loader.dll beside it, with a loader that finds no runtime, and with
//   an engine that cannot register a page script, the start fails with the start-up
//   failure text on the standard error stream and 101;
// - with a stand-in loader, window `main` opens frameless, a second start hands its
//   arguments over and exits 0 while the first window comes back from the task bar to
//   the front, a maximized window stays on its monitor, and closing the window ends
//   the program with 0; the start page is asked for only once both page scripts are
//   registered, and the engine's drop of outside objects is off where the runtime can
//   turn it off (controller 4);
// - at the end of the user's session the window state is saved before the program
//   answers the system.
// Usage: win_program_test <veluna.exe> <stand-in loader dll>
#include <windows.h>
// After windows.h:
#include <knownfolders.h>
#include <shlobj.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "check.h"
#include "program_support.h"

namespace fs = std::filesystem;
using namespace veluna::wintest;

namespace {

void failed_start_cases(const fs::path& root, const fs::path& exe, const fs::path& loader) {
  struct Case {
    const wchar_t* name;
    bool with_loader;
    const wchar_t* stand_in_variable;  // the stand-in's failure to play, if any
    const char* cause;
  };
  const Case cases[] = {
      {L"no-loader", false, nullptr, "WebView2Loader.dll could not be loaded"},
      {L"no-runtime", true, L"VELUNA_STAND_IN_NO_RUNTIME", "no WebView2 runtime is installed"},
      {L"no-environment", true, L"VELUNA_STAND_IN_ENVIRONMENT_FAILS",
       "the web engine could not start: no environment"},
      // A page script the engine could not register: no page without it.
      {L"script-fails", true, L"VELUNA_STAND_IN_SCRIPT_FAILS",
       "the web engine could not start: a page script could not be added"},
  };
  for (const Case& c : cases) {
    const fs::path dir = fresh_folder(root, c.name);
    install_program(exe, dir);
    if (c.with_loader) fs::copy_file(loader, dir / L"WebView2Loader.dll");
    // A loader in the working folder is never used: only the one beside the program.
    const fs::path cwd = fresh_folder(root, (std::wstring(c.name) + L"-cwd").c_str());
    fs::copy_file(loader, cwd / L"WebView2Loader.dll");
    if (c.stand_in_variable) SetEnvironmentVariableW(c.stand_in_variable, L"1");
    Started s = start(dir / L"veluna.exe", L"", cwd, dir / L"stderr.txt");
    if (c.stand_in_variable) SetEnvironmentVariableW(c.stand_in_variable, nullptr);
    CHECK(s.ok);
    CHECK_EQ(wait_exit(s, kStartWaitMs).value_or(0xFFFF), DWORD{101});
    const std::string err = read_file(dir / L"stderr.txt");
    CHECK(err.rfind("VELUNA desktop could not start: ", 0) == 0);
    CHECK(err.find(c.cause) != std::string::npos);
    CHECK(!err.empty() && err.back() == '\n');
    if (err.find(c.cause) == std::string::npos)
      std::fprintf(stderr, "stderr was: %s\n", err.c_str());
  }
}

void second_start_case(const fs::path& root, const fs::path& exe, const fs::path& loader) {
  const fs::path dir = fresh_folder(root, L"running");
  install_program(exe, dir);
  fs::copy_file(loader, dir / L"WebView2Loader.dll");

  Started first = start(dir / L"veluna.exe", L"", dir);
  CHECK(first.ok);
  HWND main = first.ok ? wait_window(first.pi.dwProcessId) : nullptr;
  CHECK(main != nullptr);
  if (!main) {
    wait_exit(first, 0);
    return;
  }
  // Frameless, no smaller than its minimum, on its monitor.
  CHECK((GetWindowLongPtrW(main, GWL_STYLE) & WS_CAPTION) != WS_CAPTION);
  RECT r{};
  GetWindowRect(main, &r);
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  GetMonitorInfoW(MonitorFromWindow(main, MONITOR_DEFAULTTONEAREST), &mi);
  CHECK(r.left >= mi.rcWork.left && r.top >= mi.rcWork.top);
  CHECK(r.right <= mi.rcWork.right && r.bottom <= mi.rcWork.bottom);

  // Maximized, it covers the work area and no more.
  ShowWindow(main, SW_MAXIMIZE);
  CHECK(eventually([&] { return IsZoomed(main) != FALSE; }));
  RECT client{};
  GetClientRect(main, &client);
  POINT origin{0, 0};
  ClientToScreen(main, &origin);
  CHECK(origin.x >= mi.rcWork.left && origin.y >= mi.rcWork.top);
  CHECK(origin.x + client.right <= mi.rcWork.right && origin.y + client.bottom <= mi.rcWork.bottom);
  ShowWindow(main, SW_RESTORE);

  // Put away in the task bar, then started again: the second start hands over and
  // ends with 0, the first window comes back.
  ShowWindow(main, SW_MINIMIZE);
  CHECK(eventually([&] { return IsIconic(main) != FALSE; }));
  const fs::path other_cwd = fresh_folder(root, L"second-cwd");
  Started second = start(dir / L"veluna.exe", L"--from-test \"두 번째\"", other_cwd);
  CHECK(second.ok);
  CHECK_EQ(wait_exit(second, kStartWaitMs).value_or(0xFFFF), DWORD{0});
  CHECK(eventually([&] { return IsIconic(main) == FALSE && IsWindowVisible(main) != FALSE; }));
  CHECK(eventually([&] { return GetForegroundWindow() == main; }));
  CHECK_EQ(WaitForSingleObject(first.pi.hProcess, 0), DWORD{WAIT_TIMEOUT});  // still running

  // Closing the window ends the program normally.
  PostMessageW(main, WM_CLOSE, 0, 0);
  CHECK_EQ(wait_exit(first, kStartWaitMs).value_or(0xFFFF), DWORD{0});
}

void engine_start_cases(const fs::path& root, const fs::path& exe, const fs::path& loader) {
  const std::string app = std::string("https://") + VELUNA_TEST_APP_HOST;
  struct Case {
    const wchar_t* name;
    std::wstring url;  // VELUNA_URL, if not empty
    std::string start_page;
    bool old_runtime = false;  // one without controller 4
  };
  const std::wstring app_wide(app.begin(), app.end());
  const Case cases[] = {
      {L"engine-default", L"", app + "/desktop"},
      {L"engine-url", app_wide + L"/desktop/projects?id=7", app + "/desktop/projects?id=7"},
      {L"engine-foreign-url", L"https://example.com/", app + "/desktop"},
      {L"engine-old-runtime", L"", app + "/desktop", true},
  };
  // Navigations the stand-in raises after the start page's, with the answer the
  // program must give (addresses handed to the system opener are left to the Linux
  // tests: here they would start a browser of the test machine).
  struct Navigation {
    std::string address;
    const char* flags;
    const char* answer;
  };
  const Navigation navigations[] = {
      {app + "/desktop/other", "\t1\t0", "allowed"},
      {app + ":443/desktop", "\t0\t1", "allowed"},
      {"blob:" + app + "/0f0e", "\t0\t0", "allowed"},
      {"about:blank", "\t0\t0", "cancelled"},
      {"data:text/html,<p>x</p>", "\t1\t0", "cancelled"},
      {"file:///C:/windows/win.ini", "\t1\t0", "cancelled"},
      {std::string("ftp://") + VELUNA_TEST_APP_HOST + "/", "\t1\t0", "cancelled"},
  };
  // New-window requests: always handled (no second window); the application's
  // addresses load in window main instead.
  struct NewWindow {
    std::string address;
    bool loads_in_main;
  };
  const NewWindow new_windows[] = {
      {app + "/desktop/popup", true},
      {"about:blank", false},
      {"data:text/html,x", false},
  };
  const fs::path table = root / L"navigations.txt";
  {
    std::ofstream out(table, std::ios::binary);
    for (const Navigation& n : navigations) out << n.address << n.flags << "\n";
    for (const NewWindow& w : new_windows) out << "new-window " << w.address << "\t0\t0\n";
  }
  const std::string last_navigation =
      "new-window " + new_windows[std::size(new_windows) - 1].address + " ";

  for (const Case& c : cases) {
    const fs::path dir = fresh_folder(root, c.name);
    install_program(exe, dir);
    fs::copy_file(loader, dir / L"WebView2Loader.dll");
    const fs::path log = dir / L"engine.log";
    SetEnvironmentVariableW(L"VELUNA_STAND_IN_NAVIGATIONS", table.c_str());
    // A Korean user's folder: the engine gets exactly this folder.
    const fs::path profile = dir / L"프로필 김민준";
    SetEnvironmentVariableW(L"VELUNA_STAND_IN_LOG", log.c_str());
    SetEnvironmentVariableW(L"VELUNA_PROFILE", profile.c_str());
    SetEnvironmentVariableW(L"VELUNA_URL", c.url.empty() ? nullptr : c.url.c_str());
    SetEnvironmentVariableW(L"VELUNA_STAND_IN_OLD_RUNTIME", c.old_runtime ? L"1" : nullptr);
    Started s = start(dir / L"veluna.exe", L"", dir);
    SetEnvironmentVariableW(L"VELUNA_STAND_IN_OLD_RUNTIME", nullptr);
    SetEnvironmentVariableW(L"VELUNA_STAND_IN_LOG", nullptr);
    SetEnvironmentVariableW(L"VELUNA_PROFILE", nullptr);
    SetEnvironmentVariableW(L"VELUNA_URL", nullptr);
    SetEnvironmentVariableW(L"VELUNA_STAND_IN_NAVIGATIONS", nullptr);
    CHECK(s.ok);
    HWND main = s.ok ? wait_window(s.pi.dwProcessId) : nullptr;
    CHECK(main != nullptr);
    const std::string navigate = "navigate " + c.start_page;
    CHECK(eventually([&] { return read_file(log).find(last_navigation) != std::string::npos; }));
    RECT client{};
    if (main) GetClientRect(main, &client);
    if (main) PostMessageW(main, WM_CLOSE, 0, 0);
    CHECK_EQ(wait_exit(s, kStartWaitMs).value_or(0xFFFF), DWORD{0});

    const std::string profile_utf8 = utf8_of(profile.wstring());
    const auto lines = lines_of(read_file(log));
    // The view follows the client area: its last bounds are the window's, less the same
    // band on every side, where the window's edges can be seized.
    std::string last_bounds;
    for (const std::string& line : lines)
      if (line.rfind("bounds ", 0) == 0 && line != "bounds 0 0 0 0") last_bounds = line;
    long l = -1, t = -1, r = -1, b = -1;
    CHECK(std::sscanf(last_bounds.c_str(), "bounds %ld %ld %ld %ld", &l, &t, &r, &b) == 4);
    CHECK(l > 0 && t == l && client.right - r == l && client.bottom - b == l);
    if (!(l > 0 && t == l && client.right - r == l && client.bottom - b == l))
      std::fprintf(stderr, "last bounds %s, client %ld x %ld\n", last_bounds.c_str(), client.right,
                   client.bottom);
    CHECK(in_order(lines,
                   {"environment (null) " + profile_utf8, "controller", "background 0 0 0 0",
                    "bounds ", "setting IsScriptEnabled 1", "setting IsWebMessageEnabled 1",
                    "setting AreHostObjectsAllowed 0", "setting IsStatusBarEnabled 0",
                    "setting AreDevToolsEnabled 0", "add_NavigationStarting",
                    "script if (window.top === window) {", navigate, "close", "released all"}) ||
          (std::fprintf(stderr, "engine log:\n%s\n", read_file(log).c_str()), false));
    CHECK(!lines.empty() && lines.back() == "released all");
    // The page scripts are registered before the start page loads: the two
    // registrations complete first, and no document is made without them.
    CHECK(in_order(lines, {"script ", "script ", "script registered", "script registered", navigate,
                           "content-loading " + c.start_page}) ||
          (std::fprintf(stderr, "engine log:\n%s\n", read_file(log).c_str()), false));
    for (const std::string& line : lines) CHECK(line.rfind("scripts missed", 0) != 0);
    // The engine's own drop of outside objects is off where the runtime can turn it off.
    int drop_lines = 0;
    for (const std::string& line : lines) drop_lines += line.rfind("allow-external-drop", 0) == 0;
    CHECK_EQ(drop_lines, c.old_runtime ? 0 : 1);
    if (!c.old_runtime) CHECK(in_order(lines, {"controller", "allow-external-drop 0", navigate}));
    // The top document's navigations, decided by the program's navigation policy.
    std::vector<std::string> decided = {"navigation " + c.start_page + " allowed"};
    for (const Navigation& n : navigations)
      decided.push_back("navigation " + n.address + " " + n.answer);
    for (const NewWindow& w : new_windows) {
      if (w.loads_in_main) decided.push_back("navigate " + w.address);
      decided.push_back("new-window " + w.address + " handled");
    }
    decided.push_back("remove_NavigationStarting");
    decided.push_back("remove_NewWindowRequested");
    decided.push_back("remove_WebMessageReceived");
    CHECK(in_order(lines, decided) ||
          (std::fprintf(stderr, "engine log:\n%s\n", read_file(log).c_str()), false));
    for (const std::string& line : lines) CHECK(line.rfind("refused", 0) != 0);
    for (const std::string& line : lines) CHECK(line != "unexpected slot called");
  }
}

// Log-off and shut-down: the system asks, then tells the window that the session ends
// and may end the process as soon as the window has answered. The window state is
// saved before that answer; a log-off that was called off saves nothing.
void session_end_case(const fs::path& root, const fs::path& exe, const fs::path& loader) {
  const fs::path state = window_state_file();
  std::error_code ec;
  fs::remove(state, ec);
  const fs::path dir = fresh_folder(root, L"session-end");
  install_program(exe, dir);
  fs::copy_file(loader, dir / L"WebView2Loader.dll");
  Started s = start(dir / L"veluna.exe", L"", dir);
  CHECK(s.ok);
  HWND main = s.ok ? wait_window(s.pi.dwProcessId) : nullptr;
  CHECK(main != nullptr);
  if (!main) return (void)wait_exit(s, 0);
  SetWindowPos(main, nullptr, 130, 70, 1000, 720, SWP_NOZORDER | SWP_NOACTIVATE);
  RECT frame{}, client{};
  CHECK(eventually([&] {
    GetWindowRect(main, &frame);
    return frame.left == 130 && frame.top == 70;
  }));
  GetClientRect(main, &client);

  auto send = [&](UINT message, WPARAM wparam) {
    DWORD_PTR answer = 0;
    CHECK(SendMessageTimeoutW(main, message, wparam, ENDSESSION_LOGOFF, SMTO_NORMAL, 10'000,
                              &answer) != 0);
    return answer;
  };
  CHECK_EQ(send(WM_QUERYENDSESSION, 0), DWORD_PTR{TRUE});
  send(WM_ENDSESSION, FALSE);
  CHECK(!fs::exists(state));
  CHECK_EQ(send(WM_QUERYENDSESSION, 0), DWORD_PTR{TRUE});
  send(WM_ENDSESSION, TRUE);
  // As the system would, right after the answer.
  TerminateProcess(s.pi.hProcess, 1);
  wait_exit(s, kStartWaitMs);
  const std::string saved = read_file(state);
  for (const std::string& part :
       {"\"width\": " + std::to_string(client.right) + ",",
        "\"height\": " + std::to_string(client.bottom) + ",", std::string("\"x\": 130,"),
        std::string("\"y\": 70,"), std::string("\"maximized\": false,")}) {
    CHECK(saved.find(part) != std::string::npos ||
          (std::fprintf(stderr, "no %s in the saved state: %s\n", part.c_str(), saved.c_str()),
           false));
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: win_program_test <veluna.exe> <loader dll>\n");
    return 2;
  }
  const fs::path exe = argv[1], loader = argv[2];
  const TempRoot temp_root(L"veluna-program-test");
  const fs::path& root = temp_root.path();
  failed_start_cases(root, exe, loader);
  engine_start_cases(root, exe, loader);
  second_start_case(root, exe, loader);
  session_end_case(root, exe, loader);
  return veluna::wintest::finish("win_program_test");
}
