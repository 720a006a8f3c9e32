// Two processes of the second-launch guard. The driver claims the guard and starts a
// copy of itself from a Korean-named working folder with Korean, blank and empty
// arguments: the copy must find the running instance, hand over its folder and
// arguments with the shared message, and exit 0 while the driver's callback runs.
// After a release the next start is first again; a held mutex without a window gives
// an unguarded start. The guard window lets the message in from processes of a lower
// integrity level: a normal start must reach an elevated first instance.
#include <windows.h>

#include <cwchar>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "check.h"
#include "import_hook.h"
#include "platform/single_instance.h"
#include "platform/windows/win_text.h"
#include "window/second_launch.h"

using namespace veluna;

namespace {

// What the guard asked of the system's message filter.
struct FilterCall {
  HWND hwnd;
  UINT message;
  DWORD action;
  BOOL result;
};
std::vector<FilterCall> g_filter_calls;
using FilterFn = BOOL(WINAPI*)(HWND, UINT, DWORD, PCHANGEFILTERSTRUCT);
FilterFn g_real_filter = nullptr;

BOOL WINAPI recording_filter(HWND hwnd, UINT message, DWORD action, PCHANGEFILTERSTRUCT info) {
  const BOOL result = g_real_filter(hwnd, message, action, info);
  g_filter_calls.push_back(FilterCall{hwnd, message, action, result});
  return result;
}

// A child start: checks the role it gets and, as a second start, sends its message.
int child(const std::wstring& mode, const std::string& identifier) {
  InstanceClaim claim = instance_guard_claim(second_launch_names(identifier), {},
                                             [](std::uint64_t, std::string_view) {});
  if (mode == L"--second") {
    if (claim.role != InstanceClaim::Role::second) return 3;
    const SecondLaunchMessage m = encode_second_launch(process_working_folder(), process_arguments());
    claim.sender->send(m.data_id, m.payload);
    instance_exit(0);
  }
  if (mode == L"--legacy") {
    // The older message form, then a kind that nobody reads.
    if (claim.role != InstanceClaim::Role::second) return 3;
    claim.sender->send(SECOND_LAUNCH_LEGACY_DATA_ID, std::string_view("C:\\old|a|b\0tail", 15));
    claim.sender->send(7, "ignored");
    instance_exit(0);
  }
  if (mode == L"--expect-first") return claim.role == InstanceClaim::Role::first ? 0 : 4;
  if (mode == L"--expect-unguarded") return claim.role == InstanceClaim::Role::unguarded ? 0 : 5;
  return 6;
}

std::wstring self_path() {
  std::wstring buffer(32768, L'\0');
  buffer.resize(GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size())));
  return buffer;
}

// Starts this program with `arguments` in `folder` and pumps messages until it ends.
std::optional<DWORD> run_child(const std::wstring& command_line, const std::wstring& folder) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::wstring line = command_line;
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      folder.empty() ? nullptr : folder.c_str(), &si, &pi)) {
    return std::nullopt;
  }
  CloseHandle(pi.hThread);
  const DWORD deadline = GetTickCount() + 60'000;
  for (;;) {
    const DWORD now = GetTickCount();
    if (now >= deadline) break;
    const DWORD r = MsgWaitForMultipleObjects(1, &pi.hProcess, FALSE, deadline - now, QS_ALLINPUT);
    if (r == WAIT_OBJECT_0) break;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  DWORD code = 99;
  if (WaitForSingleObject(pi.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 98);
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  return code;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 3) return child(argv[1], win::narrow_lossy(argv[2]));

  const std::string identifier = "com.harvane.wrel-wintest-" + std::to_string(GetCurrentProcessId());
  const std::wstring self = self_path();
  const std::wstring wid = win::widen(identifier);

  // A working folder with a Korean name and a blank.
  wchar_t temp[MAX_PATH + 2];
  GetTempPathW(MAX_PATH + 2, temp);
  const std::filesystem::path folder = std::filesystem::path(temp) / (L"작업 폴더-" + wid);
  std::filesystem::create_directories(folder);

  g_real_filter = reinterpret_cast<FilterFn>(wintest::replace_import(
      "user32.dll", "ChangeWindowMessageFilterEx", reinterpret_cast<void*>(&recording_filter)));
  CHECK(g_real_filter != nullptr);
  if (!g_real_filter) return wintest::finish("guard");

  std::vector<std::optional<SecondLaunchRequest>> received;
  {
    InstanceClaim claim = instance_guard_claim(second_launch_names(identifier), {},
                                               [&](std::uint64_t id, std::string_view p) {
                                                 received.push_back(decode_second_launch(id, p));
                                               });
    CHECK(claim.role == InstanceClaim::Role::first);
    CHECK(claim.guard != nullptr);
    // The guard window, and only for the second start's message.
    const HWND window =
        FindWindowW(win::widen(second_launch_names(identifier).window_class).c_str(),
                    win::widen(second_launch_names(identifier).window_title).c_str());
    CHECK(window != nullptr);
    CHECK_EQ(g_filter_calls.size(), std::size_t{1});
    if (g_filter_calls.size() == 1) {
      CHECK(g_filter_calls[0].hwnd == window);
      CHECK_EQ(g_filter_calls[0].message, UINT{WM_COPYDATA});
      CHECK_EQ(g_filter_calls[0].action, DWORD{MSGFLT_ALLOW});
      CHECK(g_filter_calls[0].result != FALSE);
    }

    const std::wstring line = L"\"" + self + L"\" --second " + wid + L" 한글 \"a b\" \"\"";
    const auto code = run_child(line, folder.wstring());
    CHECK(code.has_value());
    CHECK_EQ(code.value_or(99), DWORD{0});
    CHECK_EQ(received.size(), std::size_t{1});
    if (received.size() == 1 && received[0]) {
      const SecondLaunchRequest& r = *received[0];
      std::string want_folder = win::narrow_lossy(folder.wstring());
      CHECK_EQ(r.working_folder, want_folder);
      const std::vector<std::string> want_args = {win::narrow_lossy(self), "--second", identifier,
                                                  "\xED\x95\x9C\xEA\xB8\x80", "a b", ""};
      CHECK_EQ(r.args.size(), want_args.size());
      for (std::size_t i = 0; i < want_args.size() && i < r.args.size(); ++i) CHECK_EQ(r.args[i], want_args[i]);
    } else {
      CHECK(!"no decodable message arrived");
    }

    // The older form and an unknown kind travel too; the codec reads the first and
    // drops the second.
    CHECK_EQ(run_child(L"\"" + self + L"\" --legacy " + wid, L"").value_or(99), DWORD{0});
    CHECK_EQ(received.size(), std::size_t{3});
    if (received.size() == 3) {
      CHECK(received[1] == std::optional<SecondLaunchRequest>(SecondLaunchRequest{"C:\\old", {"a", "b"}}));
      CHECK(!received[2].has_value());
    }
    claim.guard->release();
  }

  // Released: the next start is the first again.
  CHECK_EQ(run_child(L"\"" + self + L"\" --expect-first " + wid, L"").value_or(99), DWORD{0});

  // The mutex held without a guard window: the start runs unguarded.
  HANDLE held = CreateMutexW(nullptr, TRUE, win::widen(second_launch_names(identifier).mutex).c_str());
  CHECK(held != nullptr);
  CHECK_EQ(run_child(L"\"" + self + L"\" --expect-unguarded " + wid, L"").value_or(99), DWORD{0});
  CloseHandle(held);

  std::error_code ec;
  std::filesystem::remove(folder, ec);
  return wintest::finish("guard");
}
