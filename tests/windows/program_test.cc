// The program itself, started as a user would, from copies in folders of their own:
// - without WebView2Loader.dll beside it, and with a loader that finds no runtime, the
//   start fails with the start-up failure text on the standard error stream and 101;
// - with a stand-in loader, window `main` opens frameless, a second start hands its
//   arguments over and exits 0 while the first window comes back from the task bar to
//   the front, a maximized window stays on its monitor, and closing the window ends
//   the program with 0.
// Usage: win_program_test <veluna.exe> <stand-in loader dll>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "check.h"

namespace fs = std::filesystem;

namespace {

constexpr DWORD kStartWaitMs = 60'000;

struct Started {
  PROCESS_INFORMATION pi{};
  bool ok = false;
};

// Starts `exe` with `args`; the standard error stream goes to `err_file` when given.
Started start(const fs::path& exe, const std::wstring& args, const fs::path& cwd,
              const std::optional<fs::path>& err_file = std::nullopt) {
  Started s;
  std::wstring line = L"\"" + exe.wstring() + L"\" " + args;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  HANDLE err = nullptr;
  if (err_file) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    err = CreateFileW(err_file->c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = err;
  }
  s.ok = CreateProcessW(nullptr, line.data(), nullptr, nullptr, err_file ? TRUE : FALSE, 0, nullptr,
                        cwd.c_str(), &si, &s.pi) != FALSE;
  if (err) CloseHandle(err);
  return s;
}

// The exit code, or nothing when the process is still running after `ms` (it is then
// ended, so that nothing outlives the test).
std::optional<DWORD> wait_exit(Started& s, DWORD ms) {
  if (!s.ok) return std::nullopt;
  std::optional<DWORD> code;
  if (WaitForSingleObject(s.pi.hProcess, ms) == WAIT_OBJECT_0) {
    DWORD c = 0;
    GetExitCodeProcess(s.pi.hProcess, &c);
    code = c;
  } else {
    TerminateProcess(s.pi.hProcess, 99);
    WaitForSingleObject(s.pi.hProcess, 5000);
  }
  CloseHandle(s.pi.hProcess);
  CloseHandle(s.pi.hThread);
  s.ok = false;
  return code;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Found {
  HWND hwnd = nullptr;
  DWORD pid = 0;
};

BOOL CALLBACK find_main(HWND hwnd, LPARAM data) {
  auto* found = reinterpret_cast<Found*>(data);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  wchar_t cls[64] = {};
  GetClassNameW(hwnd, cls, 64);
  if (pid == found->pid && std::wstring(cls) == L"VelunaWindow" && IsWindowVisible(hwnd)) {
    found->hwnd = hwnd;
    return FALSE;
  }
  return TRUE;
}

// The visible program window of process `pid`, waiting for it to appear.
HWND wait_window(DWORD pid) {
  for (int i = 0; i < 600; ++i) {
    Found f{nullptr, pid};
    EnumWindows(find_main, reinterpret_cast<LPARAM>(&f));
    if (f.hwnd) return f.hwnd;
    Sleep(50);
  }
  return nullptr;
}

template <class Pred>
bool eventually(Pred pred) {
  for (int i = 0; i < 200; ++i) {
    if (pred()) return true;
    Sleep(50);
  }
  return pred();
}

fs::path fresh_folder(const fs::path& root, const wchar_t* name) {
  fs::path p = root / name;
  std::error_code ec;
  fs::remove_all(p, ec);
  fs::create_directories(p);
  return p;
}

// The program as distributed: the executable with the libraries beside it.
void install_program(const fs::path& exe, const fs::path& dir) {
  fs::copy_file(exe, dir / L"veluna.exe");
  for (const auto& entry : fs::directory_iterator(exe.parent_path())) {
    const fs::path name = entry.path().filename();
    if (name.extension() == L".dll" && name.wstring().rfind(L"lib", 0) == 0) {
      fs::copy_file(entry.path(), dir / name);
    }
  }
}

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

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// Whether lines starting with `wanted` occur in `lines` in this order (other lines may
// come between).
bool in_order(const std::vector<std::string>& lines, const std::vector<std::string>& wanted) {
  std::size_t next = 0;
  for (const std::string& line : lines)
    if (next < wanted.size() && line.rfind(wanted[next], 0) == 0) ++next;
  return next == wanted.size();
}

// The engine's start as the stand-in records it: environment on the data folder,
// view on the window filling its client area over a transparent background, the
// settings, the page scripts, then the start page; everything released at exit.
void engine_start_cases(const fs::path& root, const fs::path& exe, const fs::path& loader) {
  const std::string app = std::string("https://") + VELUNA_TEST_APP_HOST;
  struct Case {
    const wchar_t* name;
    std::wstring url;  // VELUNA_URL, if not empty
    std::string start_page;
  };
  const std::wstring app_wide(app.begin(), app.end());
  const Case cases[] = {
      {L"engine-default", L"", app + "/desktop"},
      {L"engine-url", app_wide + L"/desktop/projects?id=7", app + "/desktop/projects?id=7"},
      {L"engine-foreign-url", L"https://example.com/", app + "/desktop"},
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
    const fs::path profile = dir / L"profile";
    SetEnvironmentVariableW(L"VELUNA_STAND_IN_LOG", log.c_str());
    SetEnvironmentVariableW(L"VELUNA_PROFILE", profile.c_str());
    SetEnvironmentVariableW(L"VELUNA_URL", c.url.empty() ? nullptr : c.url.c_str());
    Started s = start(dir / L"veluna.exe", L"", dir);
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

    std::string profile_utf8;
    for (wchar_t ch : profile.wstring()) profile_utf8 += static_cast<char>(ch);  // ASCII path
    const auto lines = lines_of(read_file(log));
    // The view follows the client area: its last bounds are the window's.
    const std::string bounds =
        "bounds 0 0 " + std::to_string(client.right) + " " + std::to_string(client.bottom);
    std::string last_bounds;
    for (const std::string& line : lines)
      if (line.rfind("bounds ", 0) == 0 && line != "bounds 0 0 0 0") last_bounds = line;
    CHECK(last_bounds == bounds);
    CHECK(in_order(lines,
                   {"environment (null) " + profile_utf8, "controller", "background 0 0 0 0",
                    "bounds ", "setting IsScriptEnabled 1", "setting IsWebMessageEnabled 1",
                    "setting AreHostObjectsAllowed 0", "setting IsStatusBarEnabled 0",
                    "setting AreDevToolsEnabled 0", "add_NavigationStarting",
                    "script if (window.top === window) {", navigate, "close", "released all"}) ||
          (std::fprintf(stderr, "engine log:\n%s\n", read_file(log).c_str()), false));
    CHECK(!lines.empty() && lines.back() == "released all");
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
    CHECK(in_order(lines, decided) ||
          (std::fprintf(stderr, "engine log:\n%s\n", read_file(log).c_str()), false));
    for (const std::string& line : lines) CHECK(line.rfind("refused", 0) != 0);
    for (const std::string& line : lines) CHECK(line != "unexpected slot called");
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: win_program_test <veluna.exe> <loader dll>\n");
    return 2;
  }
  const fs::path exe = argv[1], loader = argv[2];
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const fs::path root = fresh_folder(temp, L"veluna-program-test");
  failed_start_cases(root, exe, loader);
  engine_start_cases(root, exe, loader);
  second_start_case(root, exe, loader);
  std::error_code ec;
  fs::remove_all(root, ec);
  return veluna::wintest::finish("win_program_test");
}
