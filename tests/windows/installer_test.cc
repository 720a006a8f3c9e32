// The installer hand-over through ShellExecuteW: a stand-in installer, placed as the
// updater places it, receives exactly the NSIS parameters of a passive update with
// the program's own arguments (Korean, blanks, quotes, empty); a missing installer
// gives the system's message with its code. The shell call runs in a single-threaded
// apartment, which the hand-over sets up and takes down again.
#include <windows.h>
// After windows.h:
#include <objbase.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "check.h"
#include "import_hook.h"
#include "platform/installer.h"
#include "platform/windows/win_text.h"
#include "updates/installer_params.h"

using namespace veluna;

namespace {

// The calling thread's apartment when the system shell was called.
using ShellExecuteFn = HINSTANCE(WINAPI*)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);
ShellExecuteFn g_real_shell_execute = nullptr;
HRESULT g_apartment_query = E_FAIL;
APTTYPE g_apartment = APTTYPE_CURRENT;

HINSTANCE WINAPI recording_shell_execute(HWND hwnd, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters,
                                         LPCWSTR folder, INT show) {
  APTTYPEQUALIFIER qualifier{};
  g_apartment_query = CoGetApartmentType(&g_apartment, &qualifier);
  return g_real_shell_execute(hwnd, verb, file, parameters, folder, show);
}

// Whether the calling thread has left COM: it could join the multi-threaded apartment.
bool thread_outside_com() {
  const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (SUCCEEDED(hr)) CoUninitialize();
  return hr == S_OK;
}

}  // namespace

int wmain() {
  g_real_shell_execute = reinterpret_cast<ShellExecuteFn>(wintest::replace_import(
      "shell32.dll", "ShellExecuteW", reinterpret_cast<void*>(&recording_shell_execute)));
  CHECK(g_real_shell_execute != nullptr);
  if (!g_real_shell_execute) return wintest::finish("installer");

  auto self = current_executable_path();
  CHECK(self.ok());
  if (!self) return wintest::finish("installer");
  CHECK(self->filename() == L"win_installer_test.exe");
  const std::filesystem::path fake = self->parent_path() / L"win_fake_installer.exe";

  wchar_t temp[MAX_PATH + 2];
  GetTempPathW(MAX_PATH + 2, temp);
  const std::filesystem::path folder =
      std::filesystem::path(temp) / (L"VELUNA-0.4.2-updater-테스트" + std::to_wstring(GetCurrentProcessId()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path installer = folder / L"VELUNA-0.4.2-installer.exe";
  std::filesystem::copy_file(fake, installer, std::filesystem::copy_options::overwrite_existing);
  const std::filesystem::path out = folder / L"command-line.txt";
  SetEnvironmentVariableW(L"VELUNA_FAKE_INSTALLER_OUT", out.wstring().c_str());

  WindowsUpdateSettings windows;  // passive mode, no installerArgs
  const std::vector<std::string> own = {"--flag", "a b", "\xED\x95\x9C\xEA\xB8\x80",
                                        "say \"hi\"", "", "dir\\\\"};
  InstallerLaunch launch = nsis_installer_launch(installer, windows, own);
  std::printf("parameters: %s\n", launch.parameters.c_str());
  CHECK(launch.parameters.rfind("/P /UPDATE /R /ARGS ", 0) == 0);

  CHECK(thread_outside_com());
  Status started = launch_installer(launch);
  CHECK(started.ok());
  if (!started) std::fprintf(stderr, "launch: %s\n", started.error().text.c_str());
  CHECK_EQ(g_apartment_query, S_OK);
  CHECK(g_apartment == APTTYPE_STA || g_apartment == APTTYPE_MAINSTA);
  CHECK(thread_outside_com());

  std::string line;
  // A process of its own, which a loaded machine may start late; it renames its record
  // into place whole.
  for (int i = 0; i < 1200 && !std::filesystem::exists(out); ++i) Sleep(100);
  std::ifstream in(out, std::ios::binary);
  line.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::printf("installer saw: %s\n", line.c_str());
  // The system shell starts "<installer>" followed by one blank and the parameters.
  const std::string want = "\"" + win::narrow_lossy(installer.wstring()) + "\" " + launch.parameters;
  CHECK_EQ(line, want);

  // Nothing to start: the system's message for the code, as the table gives it.
  InstallerLaunch missing{folder / L"absent.exe", {}, "/P"};
  Status failed = launch_installer(missing);
  CHECK(!failed.ok());
  if (!failed) {
    std::printf("missing installer: %s\n", failed.error().text.c_str());
    CHECK_EQ(failed.error().text, win::system_message(2) + " (os error 2)");
  }

  in.close();
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return wintest::finish("installer");
}
