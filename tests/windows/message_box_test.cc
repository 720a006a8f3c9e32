// The two-button message box: the first button answers true, the second false, and
// cancelling with the close box answers false. (Escape goes the same cancel way on
// Windows; wine's task dialog drops an Escape that no cancel button backs, so it is
// not driven here.) The dialog runs on a thread of its
// own; this thread finds it by its title and answers it as a user would.
#include <windows.h>
#include <commctrl.h>

#include <future>
#include <string>

#include "check.h"
#include "platform/windows/message_box_win.h"

using namespace veluna;

namespace {

HWND find_dialog(const std::wstring& title) {
  for (int i = 0; i < 300; ++i) {
    if (HWND w = FindWindowW(L"#32770", title.c_str()); w && IsWindowVisible(w)) return w;
    Sleep(50);
  }
  return nullptr;
}

// Shows the box, lets `answer` act on it, returns the box's result.
std::optional<bool> ask(int round, void (*answer)(HWND)) {
  const std::string title = "VELUNA \xEC\x97\x85\xEB\x8D\xB0\xEC\x9D\xB4\xED\x8A\xB8 " + std::to_string(round);
  std::wstring wtitle = L"VELUNA 업데이트 " + std::to_wstring(round);
  MessageBoxRequest request{title, "첫 줄\n\n셋째 줄", MessageKind::Info, "업데이트", "나중에"};
  auto shown = std::async(std::launch::async, [request] { return task_dialog_message_box(request); });
  HWND dialog = find_dialog(wtitle);
  CHECK(dialog != nullptr);
  if (!dialog) return std::nullopt;
  CHECK(GetWindow(dialog, GW_OWNER) == nullptr);  // not attached to any window
  answer(dialog);
  if (shown.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    PostMessageW(dialog, WM_CLOSE, 0, 0);  // unblocks the dialog's thread
    shown.wait();
    return std::nullopt;
  }
  Result<bool> result = shown.get();
  CHECK(result.ok());
  if (!result) {
    std::fprintf(stderr, "message box: %s\n", result.error().text.c_str());
    return std::nullopt;
  }
  return *result;
}

}  // namespace

int wmain() {
  struct Case {
    const char* what;
    void (*answer)(HWND);
    bool want;
  };
  const Case cases[] = {
      {"first button", [](HWND d) { PostMessageW(d, TDM_CLICK_BUTTON, 100, 0); }, true},
      {"second button", [](HWND d) { PostMessageW(d, TDM_CLICK_BUTTON, 101, 0); }, false},
      {"close box", [](HWND d) { PostMessageW(d, WM_CLOSE, 0, 0); }, false},
  };
  int round = 0;
  for (const auto& c : cases) {
    std::optional<bool> got = ask(++round, c.answer);
    std::printf("%s: %s\n", c.what, got ? (*got ? "true" : "false") : "no answer");
    CHECK(got == std::optional<bool>(c.want));
  }
  return wintest::finish("message box");
}
