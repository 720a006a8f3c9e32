// The staged package file on Windows: while it is written nobody can run, change,
// rename or delete it and only its private name shows; it takes its real name only when
// published, never over an existing file; discarding it, or the process dying, leaves
// nothing behind; read_path lets this process (and the C library) read it.
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/staged_file.h"
#include "platform/windows/win_text.h"
#include "windows/check.h"
#include "windows/updater/staged_probe.h"

using namespace veluna;
namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<fs::path> entries(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path());
  return out;
}

fs::path fresh_dir(const wchar_t* tag) {
  fs::path dir = fs::temp_directory_path() /
                 (std::wstring(L"veluna-") + tag + L"-" + std::to_wstring(GetCurrentProcessId()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

using staged_probe::is_staged_name;
using staged_probe::opens;

// The opens of someone who wants to run the file (as process creation opens it),
// change it, or take it away.
void check_nobody_else_gets_in(const fs::path& p) {
  CHECK(!opens(p, GENERIC_READ | FILE_EXECUTE, FILE_SHARE_READ | FILE_SHARE_DELETE));
  CHECK(!opens(p, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE));
  CHECK(!opens(p, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE));
  CHECK(!DeleteFileW(p.c_str()));
  CHECK(!MoveFileExW(p.c_str(), (p.native() + L".moved").c_str(), 0));
  CHECK(!fs::exists(p.native() + L".moved"));
}

void published_only_after_staging(const fs::path& dir) {
  {
    auto f = StagedFile::create(dir);
    CHECK(f.ok());
    if (!f.ok()) return;
    CHECK(f->write("MZ first ").ok());
    CHECK(f->write("second").ok());
    const auto seen = entries(dir);
    CHECK_EQ(seen.size(), std::size_t{1});
    if (seen.size() == 1) {
      // Only a private name, which nobody else can use.
      CHECK(is_staged_name(seen[0]));
      check_nobody_else_gets_in(seen[0]);
    }
    CHECK(f->publish(dir / L"VELUNA-0.4.2-installer.exe").ok());
    CHECK(!f->write("more").ok());
    CHECK(!f->publish(dir / L"again.exe").ok());
  }
  CHECK_EQ(read_file(dir / L"VELUNA-0.4.2-installer.exe"), std::string("MZ first second"));
  CHECK_EQ(entries(dir).size(), std::size_t{1});
  // Published, it is an ordinary file.
  CHECK((GetFileAttributesW((dir / L"VELUNA-0.4.2-installer.exe").c_str()) &
         (FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN)) == 0);
  CHECK(opens(dir / L"VELUNA-0.4.2-installer.exe", GENERIC_READ | FILE_EXECUTE, FILE_SHARE_READ));
  CHECK(DeleteFileW((dir / L"VELUNA-0.4.2-installer.exe").c_str()));
}

void refused_or_discarded_leaves_nothing(const fs::path& dir) {
  {
    auto f = StagedFile::create(dir);
    CHECK(f.ok() && f->write("unverified").ok());
  }
  CHECK(fs::is_empty(dir));

  {
    std::ofstream(dir / L"taken.exe", std::ios::binary) << "old";
    auto f = StagedFile::create(dir);
    CHECK(f.ok() && f->write("new").ok());
    if (f.ok()) {
      Status st = f->publish(dir / L"taken.exe");
      CHECK(!st.ok());
      if (!st.ok()) CHECK_EQ(st.error().text, win::os_error_text(ERROR_ALREADY_EXISTS));
      // Still staged after the refusal: another name works.
      CHECK(f->write(" and more").ok());
    }
  }
  CHECK_EQ(read_file(dir / L"taken.exe"), std::string("old"));
  CHECK_EQ(entries(dir).size(), std::size_t{1});
  fs::remove(dir / L"taken.exe");

  auto missing = StagedFile::create(dir / L"no-such-folder");
  CHECK(!missing.ok());
  if (!missing.ok()) CHECK_EQ(missing.error().text, win::os_error_text(ERROR_PATH_NOT_FOUND));
}

void readable_through_read_path(const fs::path& dir) {
  {
    auto f = StagedFile::create(dir);
    CHECK(f.ok() && f->write("PK\x03\x04 archive").ok());
    if (!f.ok()) return;
    auto p = f->read_path();
    CHECK(p.ok());
    if (!p.ok()) return;
    auto again = f->read_path();
    CHECK(again.ok() && *again == *p);
    // The C library's reader, as the ZIP reader uses it.
    FILE* c = _wfopen(p->c_str(), L"rb");
    CHECK(c != nullptr);
    if (c) {
      char buf[32] = {};
      CHECK_EQ(std::fread(buf, 1, sizeof buf, c), std::size_t{12});
      std::fclose(c);
    }
    // Readable, but nobody can change or take it while it is read.
    CHECK(!opens(*p, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE));
    CHECK(!DeleteFileW(p->c_str()));
  }
  CHECK(fs::is_empty(dir));
}

// A process that ends without any clean-up of its own takes the file with it.
int child_dies_while_staging(const fs::path& dir) {
  auto f = StagedFile::create(dir);
  if (!f.ok() || !f->write("unverified").ok()) return 2;
  TerminateProcess(GetCurrentProcess(), 3);
  return 4;
}

void death_leaves_nothing(const fs::path& dir) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command =
      L"\"" + std::wstring(self) + L"\" --die-while-staging \"" + dir.native() + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  CHECK(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                       &pi));
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  CHECK_EQ(static_cast<int>(code), 3);
  CHECK(fs::is_empty(dir));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wstring(argv[1]) == L"--die-while-staging")
    return child_dies_while_staging(argv[2]);
  const fs::path dir = fresh_dir(L"staged");
  published_only_after_staging(dir);
  refused_or_discarded_leaves_nothing(dir);
  readable_through_read_path(dir);
  death_leaves_nothing(dir);
  fs::remove_all(dir);
  return wintest::finish("win_staged_file");
}
