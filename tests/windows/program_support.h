// What the tests of the program share: starting veluna.exe as a user would, from a
// folder of its own, finding its window, waiting for it to end, reading the stand-in
// engine's log.
#pragma once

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

namespace veluna::wintest {

namespace fs = std::filesystem;

inline constexpr DWORD kStartWaitMs = 60'000;

struct Started {
  PROCESS_INFORMATION pi{};
  bool ok = false;
};

// Starts `exe` with `args`; the standard error stream goes to `err_file` when given.
inline Started start(const fs::path& exe, const std::wstring& args, const fs::path& cwd,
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
inline std::optional<DWORD> wait_exit(Started& s, DWORD ms) {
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

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Found {
  HWND hwnd = nullptr;
  DWORD pid = 0;
};

inline BOOL CALLBACK find_main(HWND hwnd, LPARAM data) {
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
inline HWND wait_window(DWORD pid) {
  for (int i = 0; i < 600; ++i) {
    Found f{nullptr, pid};
    EnumWindows(find_main, reinterpret_cast<LPARAM>(&f));
    if (f.hwnd) return f.hwnd;
    Sleep(50);
  }
  return nullptr;
}

template <class Pred>
inline bool eventually(Pred pred) {
  for (int i = 0; i < 400; ++i) {
    if (pred()) return true;
    Sleep(50);
  }
  return pred();
}

inline fs::path fresh_folder(const fs::path& root, const std::wstring& name) {
  fs::path p = root / name;
  std::error_code ec;
  fs::remove_all(p, ec);
  fs::create_directories(p);
  return p;
}

// A fresh folder of the given name in the system's temporary folder, removed with all it
// holds when the test program ends.
class TempRoot {
 public:
  explicit TempRoot(const std::wstring& name) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    path_ = fresh_folder(temp, name);
  }
  ~TempRoot() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The program as distributed: the executable with the libraries beside it.
inline void install_program(const fs::path& exe, const fs::path& dir) {
  fs::copy_file(exe, dir / L"veluna.exe");
  for (const auto& entry : fs::directory_iterator(exe.parent_path())) {
    const fs::path name = entry.path().filename();
    if (name.extension() == L".dll" && name.wstring().rfind(L"lib", 0) == 0) {
      fs::copy_file(entry.path(), dir / name);
    }
  }
}

inline std::vector<std::string> lines_of(const std::string& text) {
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
inline bool in_order(const std::vector<std::string>& lines,
                     const std::vector<std::string>& wanted) {
  std::size_t next = 0;
  for (const std::string& line : lines)
    if (next < wanted.size() && line.rfind(wanted[next], 0) == 0) ++next;
  return next == wanted.size();
}

inline std::string utf8_of(const std::wstring& w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr,
                              nullptr);
  std::string s(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                      nullptr);
  return s;
}

inline std::wstring wide_of(const std::string& s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// Where the program keeps its window state for the user running the tests.
inline fs::path window_state_file() {
  PWSTR path = nullptr;
  fs::path file;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &path)))
    file = fs::path(path) / L"com.harvane.wrel" / L".window-state.json";
  CoTaskMemFree(path);
  return file;
}

}  // namespace veluna::wintest
