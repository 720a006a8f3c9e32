// The page bridge of the program over the engine's web messages, with the stand-in
// engine playing the page through its command channel:
// - calls from the application's pages and the sign-in pages are answered, calls from
//   other documents refused with the access check's text, bad calls with the bridge's
//   texts; a call whose source is not the document shown is refused without an answer
//   (it could only reach the document shown), and messages that are no call are
//   dropped, the program running on; a message without the shell's bridge key (drawn
//   at every start; the test reads it from the script the stand-in was given) is no
//   call;
// - an answer that comes after the document went is dropped, never posted to the next;
//   a navigation that leaves the document shown (a download, a 204) keeps it going;
// - after the engine's render process has gone the page loads again, after its browser
//   process the view is made again on the start address; where that fails the window's
//   state is saved and the program ends as a failed start (101);
// - the window controls act on the real window (a drag follows the pointer while the
//   primary button is held), and its state is saved at the close and restored at the
//   next start;
// - events raised off the engine's thread are refused; every object is released.
// Usage: win_bridge_test <veluna.exe> <stand-in loader dll>
#include <windows.h>
// After windows.h:
#include <knownfolders.h>
#include <shlobj.h>

#include <filesystem>
#include <string>
#include <vector>

#include "check.h"
#include "input_support.h"
#include "program_support.h"

namespace fs = std::filesystem;
using namespace veluna::wintest;

namespace {

const std::string kApp = std::string("https://") + VELUNA_TEST_APP_HOST;
const std::string kSignIn = std::string("https://") + VELUNA_TEST_SIGN_IN_HOST;
constexpr const char* kNonce = "0123456789abcdef0123456789abcdef";
const wchar_t kPickerTitle[] = L"내려받기 저장 폴더";

// The stand-in's command channel: one command a line, one answer a line.
class Channel {
 public:
  explicit Channel(const std::wstring& name) {
    for (int i = 0; i < 600 && pipe_ == INVALID_HANDLE_VALUE; ++i) {
      pipe_ = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                          nullptr);
      if (pipe_ == INVALID_HANDLE_VALUE) Sleep(50);
    }
  }
  ~Channel() {
    if (pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
  }
  bool ok() const { return pipe_ != INVALID_HANDLE_VALUE; }
  std::string send(const std::string& command) {
    const std::string line = command + "\n";
    DWORD n = 0;
    if (!ok() || !WriteFile(pipe_, line.data(), static_cast<DWORD>(line.size()), &n, nullptr))
      return "(no channel)";
    std::string answer;
    char c;
    while (ReadFile(pipe_, &c, 1, &n, nullptr) && n == 1 && c != '\n') answer += c;
    return answer;
  }

 private:
  HANDLE pipe_ = INVALID_HANDLE_VALUE;
};

std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else
      out += c;
  }
  return out;
}

// The shell's bridge key of the current run.
std::string g_key;

// The key in the bridge script that the program gave the stand-in.
std::string bridge_key_in(const fs::path& log) {
  const std::string text = read_file(log);
  const std::string before = "script-end })(\"main\", \"";
  const std::size_t at = text.find(before);
  return at == std::string::npos ? std::string() : text.substr(at + before.size(), 20);
}

// A web message from `source` as the bridge's page script posts a call.
std::string call(const std::string& source, int id, const std::string& text) {
  return "message " + source + "\t" +
         escaped(std::to_string(id) + "\n" + kNonce + "\n" + g_key + "\n" + text);
}

std::string answer(int id, bool ok, const std::string& value_json) {
  return std::string("posted {\"bridge\":\"") + kNonce + "\",\"id\":" + std::to_string(id) +
         ",\"ok\":" + (ok ? "true" : "false") + ",\"value\":" + value_json + "}";
}

// The answers posted for call `id`.
std::vector<std::string> answers_to(const fs::path& log, int id) {
  std::vector<std::string> found;
  const std::string key = ",\"id\":" + std::to_string(id) + ",";
  for (const std::string& line : lines_of(read_file(log)))
    if (line.rfind("posted ", 0) == 0 && line.find(key) != std::string::npos) found.push_back(line);
  return found;
}

// The log without what the window system alone causes (focus, moves, bounds, keys), which
// other programs' windows on the same desktop can set off at any time.
std::vector<std::string> page_lines(const std::string& log_text) {
  std::vector<std::string> kept;
  for (const std::string& line : lines_of(log_text)) {
    bool window_system = false;
    for (const char* prefix : {"move-focus", "parent-moved", "bounds ", "view-key "})
      window_system = window_system || line.rfind(prefix, 0) == 0;
    if (!window_system) kept.push_back(line);
  }
  return kept;
}

// One run of the program with the stand-in and its command channel.
struct Run {
  fs::path dir, log;
  Started process;
  HWND window = nullptr;
};

Run launch(const fs::path& root, const wchar_t* name, const fs::path& exe, const fs::path& loader,
           const std::wstring& pipe, const std::optional<fs::path>& err_file = std::nullopt) {
  Run r;
  r.dir = fresh_folder(root, name);
  install_program(exe, r.dir);
  fs::copy_file(loader, r.dir / L"WebView2Loader.dll");
  r.log = r.dir / L"engine.log";
  const fs::path profile = r.dir / L"profile";
  SetEnvironmentVariableW(L"VELUNA_STAND_IN_LOG", r.log.c_str());
  SetEnvironmentVariableW(L"VELUNA_STAND_IN_PIPE", pipe.c_str());
  SetEnvironmentVariableW(L"VELUNA_PROFILE", profile.c_str());
  r.process = start(r.dir / L"veluna.exe", L"", r.dir, err_file);
  SetEnvironmentVariableW(L"VELUNA_STAND_IN_LOG", nullptr);
  SetEnvironmentVariableW(L"VELUNA_STAND_IN_PIPE", nullptr);
  SetEnvironmentVariableW(L"VELUNA_PROFILE", nullptr);
  CHECK(r.process.ok);
  r.window = r.process.ok ? wait_window(r.process.pi.dwProcessId) : nullptr;
  CHECK(r.window != nullptr);
  CHECK(eventually([&] { return bridge_key_in(r.log).size() == 20; }));
  const std::string previous = g_key;
  g_key = bridge_key_in(r.log);
  CHECK(g_key != previous);  // a fresh key at every start
  return r;
}

// The end of a run: the program ended with 0, every object released, every engine
// call made on the engine's thread except the ones the test raised off it.
void finish_run(Run& r, int refused_on_purpose) {
  CHECK_EQ(wait_exit(r.process, kStartWaitMs).value_or(0xFFFF), DWORD{0});
  const auto lines = lines_of(read_file(r.log));
  CHECK(!lines.empty() && lines.back() == "released all");
  int refused = 0;
  for (const std::string& line : lines) {
    refused += line.rfind("refused", 0) == 0 ? 1 : 0;
    CHECK(line != "unexpected slot called");
  }
  CHECK_EQ(refused, refused_on_purpose);
}

HWND find_picker() {
  for (int i = 0; i < 300; ++i) {
    if (HWND w = FindWindowW(nullptr, kPickerTitle); w && IsWindowVisible(w)) return w;
    Sleep(50);
  }
  return nullptr;
}

// Cancels the folder picker as its close box would, until no window of it is left:
// under wine a dialog still being set up can miss the request, or replace the window
// first found by another.
bool close_picker() {
  for (int i = 0; i < 200; ++i) {
    HWND w = FindWindowW(nullptr, kPickerTitle);
    if (!w) return true;
    PostMessageW(w, WM_CLOSE, 0, 0);
    Sleep(100);
  }
  return FindWindowW(nullptr, kPickerTitle) == nullptr;
}

void calls_and_refusals(const fs::path& root, const fs::path& exe, const fs::path& loader) {
  const std::wstring pipe =
      L"\\\\.\\pipe\\veluna-bridge-test-" + std::to_wstring(GetCurrentProcessId());
  Run r = launch(root, L"bridge-calls", exe, loader, pipe);
  Channel channel(pipe);
  CHECK(channel.ok());
  if (!r.window || !channel.ok()) return (void)wait_exit(r.process, 0);
  CHECK(eventually([&] {
    return read_file(r.log).find("navigation " + kApp + "/desktop allowed") != std::string::npos;
  }));

  const std::string page = kApp + "/desktop?tab=1#top";
  const std::string is_decorated = R"({"command":"plugin:window|is_decorated","args":{}})";
  const std::string not_granted = R"("Command plugin:window|is_decorated not allowed by ACL")";
  const std::string foreign_blob = "blob:https://example.com/5e1f";
  const std::string none;  // no answer
  struct Case {
    std::string shown;  // the top document when the call comes
    std::string source;
    std::string text;
    bool ok;
    std::string value;  // JSON; empty: nothing is posted
  };
  const Case cases[] = {
      // Answered for the application's and the sign-in pages the view shows.
      {page, page, is_decorated, true, "false"},
      {page, kApp + ":443/desktop", R"({"command":"plugin:window|is_maximized"})", true, "false"},
      {page, page, R"({"command":"plugin:window|is_maximized","args":[1,2]})", true, "false"},
      {page, page, R"({"command":"download_folder_clear","args":{}})", true, "null"},
      {page, page, R"({"command":"download_folder_get","args":{}})", true, "null"},
      {kSignIn + "/login", kSignIn + "/login?step=2", is_decorated, true, "false"},
      // Other documents are refused by the access check, a blob: document of the
      // application's too, as on every system.
      {"blob:" + kApp + "/0f0e", "blob:" + kApp + "/0f0e", is_decorated, false, not_granted},
      {foreign_blob, foreign_blob, is_decorated, false, not_granted},
      {foreign_blob, foreign_blob, R"({"command":"download_folder_get"})", false,
       R"("Command download_folder_get not allowed by ACL")"},
      // A source that is not the document shown (one left behind, another frame's):
      // refused, and the refusal is not posted, since it would reach the document shown.
      {page, "https://example.com/desktop", is_decorated, false, none},
      {page, "http://" + std::string(VELUNA_TEST_APP_HOST) + "/desktop", is_decorated, false, none},
      {page, kApp + ":8443/desktop", is_decorated, false, none},
      {page, kSignIn + "/login", is_decorated, false, none},
      {page, "about:blank", is_decorated, false, none},
      // Calls the access table does not know, or the shell refuses.
      {page, page, R"({"command":"plugin:opener|open_url","args":{"url":"https://example.com/"}})",
       false, R"("Command plugin:opener|open_url not allowed by ACL")"},
      {page, page, R"({"command":"nothing"})", false, R"("Command nothing not allowed by ACL")"},
      {page, page, R"({"command":"plugin:window|is_maximized","args":{"label":5}})", false,
       R"("invalid args `label` for command `plugin:window|is_maximized`: invalid type: integer `5`, expected a string")"},
      {page, page, R"({"command":"open_downloaded","bytes":true})", false,
       R"("invalid args `name` for command `open_downloaded`: command open_downloaded expected a value for key name but the IPC call used a bytes payload")"},
      // Bad call texts.
      {page, page, "not json", false, R"("the bridge message is not valid JSON")"},
      {page, page, "", false, R"("the bridge message is not valid JSON")"},
      {page, page, "[1]", false, R"("the bridge message is not valid JSON")"},
      {page, page, R"({"command":"x")", false, R"("the bridge message is not valid JSON")"},
      {page, page, R"({"args":{}})", false, R"("the bridge message names no command")"},
      {page, page, R"({"command":42})", false, R"("the bridge message names no command")"},
      {page, page, R"({"command":"a","args":")" + std::string(4u << 20, 'x') + "\"}", false,
       R"("the bridge message is too large")"},
  };
  int id = 1;
  std::string shown = kApp + "/desktop";
  for (const Case& c : cases) {
    if (c.shown != shown) {
      shown = c.shown;
      CHECK_EQ(channel.send("navigate " + shown), std::string("ok"));
    }
    CHECK_EQ(channel.send(call(c.source, id, c.text)), std::string("ok"));
    const auto got = answers_to(r.log, id);
    const auto want = c.value.empty() ? std::vector<std::string>{}
                                      : std::vector<std::string>{answer(id, c.ok, c.value)};
    CHECK(got == want);
    if (got != want)
      std::fprintf(stderr, "call %d: %s\n", id, got.empty() ? "(no answer)" : got[0].c_str());
    ++id;
  }

  // Messages that are no call: nothing to answer, nothing breaks.
  const std::string no_calls[] = {
      "message " + page + "\thello",
      "message " + page + "\t" + escaped(std::string("1\n") + "short\n" + is_decorated),
      "message " + page + "\t" + escaped(std::string("0\n") + kNonce + "\n" + is_decorated),
      "message " + page + "\t" + escaped(std::string("x1\n") + kNonce + "\n" + is_decorated),
      "message " + page + "\t" + escaped(std::string("1\n") + kNonce + is_decorated),
      // Well formed but without the shell's key, or with another.
      "message " + page + "\t" + escaped(std::string("1\n") + kNonce + "\n" + is_decorated),
      "message " + page + "\t" + escaped(std::string("1\n") + kNonce + "\n\n" + is_decorated),
      "message " + page + "\t" +
          escaped(std::string("1\n") + kNonce + "\n" + g_key.substr(1) + "\n" + is_decorated),
      "message " + page + "\t" +
          escaped(std::string("1\n") + kNonce + "\n" + g_key + "x\n" + is_decorated),
      "message " + page + "\t" +
          escaped(std::string("1\n") + kNonce + "\n" + "abc/*?&<>()[]{}@%$#0\n" + is_decorated),
      "message-json " + page + "\t{\"command\":\"plugin:window|is_decorated\"}",
      "message-json " + page + "\t42",
  };
  const std::size_t lines_before = page_lines(read_file(r.log)).size();
  for (const std::string& m : no_calls) CHECK_EQ(channel.send(m), std::string("ok"));
  CHECK_EQ(page_lines(read_file(r.log)).size(), lines_before);
  CHECK_EQ(channel.send("navigate " + kApp + "/desktop"), std::string("ok"));

  // An answer that comes after its document went is dropped: the folder picker is
  // still open when the view moves on to the next document.
  const int stale = id++;
  const std::string pick = R"({"command":"download_folder_pick","args":{}})";
  CHECK_EQ(channel.send(call(kApp + "/desktop", stale, pick)), std::string("ok"));
  HWND picker = find_picker();
  CHECK(picker != nullptr);
  CHECK_EQ(channel.send("navigate " + kApp + "/desktop/next"), std::string("ok"));
  CHECK(close_picker());
  // The same, cancelled in the document that asked, is answered with null; it comes
  // after the first answer on the event loop.
  const int fresh = id++;
  CHECK_EQ(channel.send(call(kApp + "/desktop/next", fresh, pick)), std::string("ok"));
  picker = find_picker();
  CHECK(picker != nullptr);
  CHECK(close_picker());
  CHECK(eventually([&] { return !answers_to(r.log, fresh).empty(); }));
  CHECK(answers_to(r.log, fresh) == std::vector<std::string>{answer(fresh, true, "null")});
  CHECK(answers_to(r.log, stale).empty());

  // Raised off the engine's thread: refused by the engine, never reaching the program.
  const std::string refused = "refused 0x8001010E";
  CHECK_EQ(channel.send("off-thread " + call(kApp + "/desktop/next", id, is_decorated)), refused);
  CHECK_EQ(channel.send("off-thread navigate " + kApp + "/desktop/other"), refused);
  CHECK_EQ(channel.send("sync"), std::string("ok"));
  CHECK(answers_to(r.log, id).empty());
  const std::string log = read_file(r.log);
  CHECK(log.find("refused raise WebMessageReceived from another thread") != std::string::npos);
  CHECK(log.find("refused raise NavigationStarting from another thread") != std::string::npos);
  CHECK(IsWindow(r.window) != FALSE);

  PostMessageW(r.window, WM_CLOSE, 0, 0);
  finish_run(r, 2);
}

// A press on the page's drag region: the button goes down, the page asks to drag
// (`start`), the pointer moves and the button comes up: the window follows the pointer.
template <class Start>
void drag(HWND window, Start start) {
  RECT before{};
  GetWindowRect(window, &before);
  const POINT press{before.left + 300, before.top + 12};
  const POINT delta{-60, -40};
  CHECK(pointer_at(press));
  mouse(MOUSEEVENTF_LEFTDOWN);
  CHECK(eventually([] { return (GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0; }));
  start();
  CHECK(eventually([&] { return in_move_loop(window); }));
  for (int step = 1; step <= 4; ++step)
    CHECK(pointer_at(POINT{press.x + delta.x * step / 4, press.y + delta.y * step / 4}));
  RECT after{};
  auto followed = [&] {
    GetWindowRect(window, &after);
    return after.left == before.left + delta.x && after.top == before.top + delta.y;
  };
  // The window follows the pointer while it moves; the button comes up once the last
  // move has been taken (the move loop ends on the button's release). Under wine a
  // motion can be overtaken by the display's own report of an older position: the
  // hand moves a pixel and back then.
  const POINT end{press.x + delta.x, press.y + delta.y};
  for (int nudge = 0; nudge < 5 && !eventually_within(2000, followed); ++nudge) {
    (void)pointer_at(POINT{end.x + 1, end.y});
    (void)pointer_at(end);
  }
  mouse(MOUSEEVENTF_LEFTUP);
  CHECK(eventually([&] { return !in_move_loop(window); }));
  const bool moved = eventually(followed);
  CHECK(moved);
  if (!moved)
    std::fprintf(stderr, "dragged from %ld,%ld to %ld,%ld\n", before.left, before.top, after.left,
                 after.top);
}

// The window controls of the page act on the program's window; the state they leave
// is saved at the close and comes back at the next start.
void window_controls(const fs::path& root, const fs::path& exe, const fs::path& loader) {
  const std::wstring pipe =
      L"\\\\.\\pipe\\veluna-controls-test-" + std::to_wstring(GetCurrentProcessId());
  const fs::path state = window_state_file();
  std::error_code ec;
  fs::remove(state, ec);
  const std::string page = kApp + "/desktop";
  auto command = [&](const char* name) {
    return std::string(R"({"command":"plugin:window|)") + name + R"(","args":{"label":"main"}})";
  };
  for (int round = 0; round < 2; ++round) {
    Run r = launch(root, round == 0 ? L"controls-1" : L"controls-2", exe, loader, pipe);
    Channel channel(pipe);
    CHECK(channel.ok());
    if (!r.window || !channel.ok()) return (void)wait_exit(r.process, 0);
    CHECK(eventually([&] {
      return read_file(r.log).find("navigation " + page + " allowed") != std::string::npos;
    }));
    // The first round starts from nothing saved; the second from the maximized close.
    CHECK_EQ(IsZoomed(r.window) != FALSE, round == 1);
    int id = 1;
    auto act = [&](const char* name) {
      CHECK_EQ(channel.send(call(page, id, command(name))), std::string("ok"));
      CHECK(answers_to(r.log, id) == std::vector<std::string>{answer(id, true, "null")});
      ++id;
    };
    auto asks = [&](const char* name, const char* value) {
      CHECK_EQ(channel.send(call(page, id, command(name))), std::string("ok"));
      CHECK(answers_to(r.log, id) == std::vector<std::string>{answer(id, true, value)});
      ++id;
    };
    asks("is_decorated", "false");
    if (round == 0) drag(r.window, [&] { act("start_dragging"); });
    act("toggle_maximize");
    CHECK(eventually([&] { return (IsZoomed(r.window) != FALSE) == (round == 0); }));
    asks("is_maximized", round == 0 ? "true" : "false");
    act("minimize");
    CHECK(eventually([&] { return IsIconic(r.window) != FALSE; }));
    ShowWindow(r.window, SW_RESTORE);
    CHECK(eventually([&] { return IsIconic(r.window) == FALSE; }));
    CHECK_EQ(IsZoomed(r.window) != FALSE, round == 0);
    // Dragging needs the primary button held down on the page.
    CHECK_EQ(channel.send(call(page, id, command("start_dragging"))), std::string("ok"));
    CHECK(answers_to(r.log, id).size() == 1 &&
          answers_to(r.log, id)[0].find("\"ok\":false") != std::string::npos);
    ++id;
    act("close");
    finish_run(r, 0);
    const std::string saved = read_file(state);
    CHECK(saved.find(std::string("\"maximized\": ") + (round == 0 ? "true" : "false")) !=
          std::string::npos);
  }
}

// Answers across navigations that leave the document shown: one that becomes a
// download and one that brings no content keep a pending answer going to the document
// that asked; a navigation to a new document drops it.
void answers_across_navigations(const fs::path& root, const fs::path& exe, const fs::path& loader) {
  const std::wstring pipe =
      L"\\\\.\\pipe\\veluna-answers-test-" + std::to_wstring(GetCurrentProcessId());
  Run r = launch(root, L"bridge-answers", exe, loader, pipe);
  Channel channel(pipe);
  CHECK(channel.ok());
  if (!r.window || !channel.ok()) return (void)wait_exit(r.process, 0);
  const std::string page = kApp + "/desktop";
  CHECK(eventually([&] {
    return read_file(r.log).find("navigation " + page + " allowed") != std::string::npos;
  }));

  const std::string pick = R"({"command":"download_folder_pick","args":{}})";
  struct Case {
    std::string navigation;  // a command of the stand-in
    bool new_document;
  };
  const Case cases[] = {
      {"download-link " + kApp + "/files/report.pdf", false},
      {"no-content " + kApp + "/desktop/ping", false},
      {"navigate " + kApp + "/desktop/next", true},
  };
  int id = 1;
  std::string shown = page;
  for (const Case& c : cases) {
    // The folder picker is open, the call pending, when the navigation starts.
    const int asked = id++;
    CHECK_EQ(channel.send(call(shown, asked, pick)), std::string("ok"));
    CHECK(find_picker() != nullptr);
    CHECK_EQ(channel.send(c.navigation), std::string("ok"));
    CHECK(close_picker());
    if (c.new_document) {
      shown = c.navigation.substr(c.navigation.find(' ') + 1);
      // A call of the new document is answered after the old one's answer would have
      // been posted, on the event loop.
      const int next = id++;
      CHECK_EQ(channel.send(call(shown, next, R"({"command":"download_folder_get"})")),
               std::string("ok"));
      CHECK(eventually([&] { return !answers_to(r.log, next).empty(); }));
      CHECK(answers_to(r.log, asked).empty());
    } else {
      CHECK(eventually([&] { return !answers_to(r.log, asked).empty(); }));
      CHECK(answers_to(r.log, asked) == std::vector<std::string>{answer(asked, true, "null")});
    }
  }
  const std::string log = read_file(r.log);
  CHECK(log.find("navigation-completed " + kApp + "/files/report.pdf failed") != std::string::npos);
  CHECK(log.find("content-loading " + kApp + "/files/report.pdf") == std::string::npos);
  PostMessageW(r.window, WM_CLOSE, 0, 0);
  finish_run(r, 0);
}

std::size_t count_lines(const fs::path& log, const std::string& wanted) {
  std::size_t n = 0;
  for (const std::string& line : lines_of(read_file(log))) n += line == wanted ? 1 : 0;
  return n;
}

// The engine's processes fail: after the render process the page loads again; after
// the browser process the view is made again on the start address, working as before;
// where that fails, the window's state is saved and the program ends as a failed start.
void engine_process_failures(const fs::path& root, const fs::path& exe, const fs::path& loader) {
  const std::wstring pipe =
      L"\\\\.\\pipe\\veluna-processes-test-" + std::to_wstring(GetCurrentProcessId());
  const std::string page = kApp + "/desktop";
  const std::string loaded = "content-loading " + page;
  const std::string is_decorated = R"({"command":"plugin:window|is_decorated","args":{}})";
  {
    Run r = launch(root, L"engine-processes", exe, loader, pipe);
    Channel channel(pipe);
    CHECK(channel.ok());
    if (!r.window || !channel.ok()) return (void)wait_exit(r.process, 0);
    CHECK(eventually([&] { return count_lines(r.log, loaded) == 1; }));

    CHECK_EQ(channel.send("process-failed render"), std::string("ok"));
    CHECK(eventually([&] { return count_lines(r.log, loaded) == 2; }));
    CHECK(in_order(lines_of(read_file(r.log)), {"process-failed render", "reload", loaded}));
    CHECK_EQ(channel.send(call(page, 1, is_decorated)), std::string("ok"));
    CHECK(answers_to(r.log, 1) == std::vector<std::string>{answer(1, true, "false")});

    CHECK_EQ(channel.send("process-failed browser"), std::string("ok"));
    CHECK(eventually([&] { return count_lines(r.log, loaded) == 3; }));
    CHECK(in_order(lines_of(read_file(r.log)),
                   {"process-failed browser", "close", "environment ", "controller",
                    "script registered", "script registered", "navigate " + page, loaded}));
    // The new view answers the page as the first did.
    CHECK_EQ(channel.send(call(page, 2, is_decorated)), std::string("ok"));
    CHECK(answers_to(r.log, 2) == std::vector<std::string>{answer(2, true, "false")});
    CHECK(IsWindowVisible(r.window) != FALSE);
    CHECK(read_file(r.log).find("call on a closed view") == std::string::npos);
    PostMessageW(r.window, WM_CLOSE, 0, 0);
    finish_run(r, 0);
  }
  {
    const fs::path state = window_state_file();
    std::error_code ec;
    fs::remove(state, ec);
    const fs::path err = root / L"engine-lost-stderr.txt";
    SetEnvironmentVariableW(L"VELUNA_STAND_IN_NO_RESTART", L"1");
    Run r = launch(root, L"engine-lost", exe, loader, pipe, err);
    SetEnvironmentVariableW(L"VELUNA_STAND_IN_NO_RESTART", nullptr);
    Channel channel(pipe);
    CHECK(channel.ok());
    if (!r.window || !channel.ok()) return (void)wait_exit(r.process, 0);
    CHECK(eventually([&] { return count_lines(r.log, loaded) == 1; }));
    CHECK_EQ(channel.send("process-failed browser"), std::string("ok"));
    CHECK_EQ(wait_exit(r.process, kStartWaitMs).value_or(0xFFFF), DWORD{101});
    const std::string text = read_file(err);
    CHECK(text.rfind("VELUNA desktop could not start: ", 0) == 0 && text.back() == '\n');
    if (text.rfind("VELUNA desktop could not start: ", 0) != 0)
      std::fprintf(stderr, "stderr was: %s\n", text.c_str());
    CHECK(read_file(state).find("\"main\"") != std::string::npos);
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: win_bridge_test <veluna.exe> <loader dll>\n");
    return 2;
  }
  const fs::path exe = argv[1], loader = argv[2];
  const TempRoot temp_root(L"veluna-bridge-test");
  const fs::path& root = temp_root.path();
  calls_and_refusals(root, exe, loader);
  answers_across_navigations(root, exe, loader);
  engine_process_failures(root, exe, loader);
  window_controls(root, exe, loader);
  return veluna::wintest::finish("win_bridge_test");
}
