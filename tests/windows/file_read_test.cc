// The bounded read of settings files on Windows: files on disk only, never more than
// the cap; a folder, a pipe or a device reads as an error without waiting.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "check.h"
#include "platform/file_read.h"

using namespace veluna;

int wmain() {
  namespace fs = std::filesystem;
  wchar_t temp[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, temp);
  // The folder name carries the process id, so runs in parallel get separate folders, and
  // remove_all clears whatever an earlier run with the same id left behind.
  const fs::path dir =
      fs::path(temp) / (L"veluna-file-read-" + std::to_wstring(GetCurrentProcessId()));
  fs::remove_all(dir);
  fs::create_directories(dir / L"folder");
  {
    // The embedded zero byte checks that the read returns all three bytes rather than stopping at
    // the first zero.
    std::ofstream(dir / L"small", std::ios::binary) << std::string("a\0b", 3);
    // Exactly 4096 bytes must still read, while the 4097-byte file beside it must fail: the cap is
    // inclusive.
    std::ofstream(dir / L"at-cap", std::ios::binary) << std::string(4096, 'x');
    std::ofstream(dir / L"past-cap", std::ios::binary) << std::string(4097, 'x');
  }
  const std::wstring pipe_name =
      L"\\\\.\\pipe\\veluna-file-read-" + std::to_wstring(GetCurrentProcessId());
  // No client ever connects, so a read that waited on this pipe would hang the test instead of
  // failing.
  HANDLE pipe =
      CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr);
  CHECK(pipe != INVALID_HANDLE_VALUE);

  auto small = read_regular_file(dir / L"small", 4096);
  CHECK(small.ok() && *small == std::string("a\0b", 3));
  auto at_cap = read_regular_file(dir / L"at-cap", 4096);
  CHECK(at_cap.ok() && at_cap->size() == 4096);
  CHECK(!read_regular_file(dir / L"past-cap", 4096).ok());
  CHECK(!read_regular_file(dir / L"missing", 4096).ok());
  CHECK(!read_regular_file(dir / L"folder", 4096).ok());
  CHECK(!read_regular_file(fs::path(pipe_name), 4096).ok());
  CHECK(!read_regular_file(fs::path(L"\\\\.\\NUL"), 4096).ok());
  // The settings cap is 1 MiB, since 1 << 20 is 1048576 bytes.
  CHECK(SETTINGS_FILE_MAX_BYTES == (1u << 20));

  CloseHandle(pipe);
  fs::remove_all(dir);
  return wintest::finish("file_read");
}
