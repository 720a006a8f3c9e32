// The program's downloads and its hand-over of outside addresses, with the stand-in
// engine raising downloads and navigations from tables:
// - downloads land in the folder of download-folder.txt, or without it in the engine's
//   folder, under free names (an existing file or a running download's name gets the
//   next " (N)"), with hostile names kept inside that folder; the engine is told the
//   result path, that the download is handled, and the deferral is completed; the page
//   hears of every ended download through `qx-download` with the right detail, once;
//   an address the parser cannot read is cancelled and never reported; one that the
//   program cancels after its start was reported (the engine refuses the file) and one
//   in a folder that denies access end as interrupted; names lose Unicode format
//   characters; a download still running at exit is let go, and every engine object is
//   released;
// - outside http, https, mailto and tel addresses reach the system's handler (a
//   recording program registered for those schemes) as one argument each, quotation
//   marks, spaces and backslashes percent-encoded; one far past the system's URL limit
//   is refused and the program goes on; the application's and the sign-in hosts'
//   addresses never reach it.
// Usage: win_downloads_test <veluna.exe> <stand-in loader dll> <recording opener exe>
#include <windows.h>
// After windows.h:
#include <aclapi.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <functional>
#include <set>
#include <utility>

#include "check.h"
#include "program_support.h"

namespace {

using namespace veluna::wintest;

const std::string kApp = std::string("https://") + VELUNA_TEST_APP_HOST;

// Environment variables for one start of the program, cleared again after it.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(std::vector<std::pair<std::wstring, std::wstring>> vars)
      : vars_(std::move(vars)) {
    for (const auto& [name, value] : vars_) SetEnvironmentVariableW(name.c_str(), value.c_str());
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : vars_) SetEnvironmentVariableW(name.c_str(), nullptr);
  }

 private:
  std::vector<std::pair<std::wstring, std::wstring>> vars_;
};

bool has_line(const std::vector<std::string>& lines, const std::string& wanted) {
  return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

std::size_t count_prefixed(const std::vector<std::string>& lines, const std::string& prefix) {
  return static_cast<std::size_t>(std::count_if(
      lines.begin(), lines.end(), [&](const auto& l) { return l.rfind(prefix, 0) == 0; }));
}

void dump_log_on_failure(bool ok, const fs::path& log) {
  if (!ok) std::fprintf(stderr, "engine log:\n%s\n", read_file(log).c_str());
}

// One start of the program in `dir`: the window opens, `done` tells from the engine's
// log when the stand-in's tables have played out, then the window is closed and the
// program ends with 0, every engine object released. Gives the log's lines.
std::vector<std::string> run_program(
    const fs::path& dir, const fs::path& exe, const fs::path& loader,
    std::vector<std::pair<std::wstring, std::wstring>> env,
    const std::function<bool(const std::vector<std::string>&)>& done) {
  install_program(exe, dir);
  fs::copy_file(loader, dir / L"WebView2Loader.dll");
  const fs::path log = dir / L"engine.log";
  env.emplace_back(L"VELUNA_STAND_IN_LOG", log.wstring());
  env.emplace_back(L"VELUNA_PROFILE", (dir / L"profile").wstring());
  Started s;
  {
    ScopedEnvironment scoped(std::move(env));
    s = start(dir / L"veluna.exe", L"", dir);
  }
  CHECK(s.ok);
  HWND main = s.ok ? wait_window(s.pi.dwProcessId) : nullptr;
  CHECK(main != nullptr);
  const bool played = eventually([&] { return done(lines_of(read_file(log))); });
  CHECK(played);
  dump_log_on_failure(played, log);
  if (main) PostMessageW(main, WM_CLOSE, 0, 0);
  CHECK_EQ(wait_exit(s, kStartWaitMs).value_or(0xFFFF), DWORD{0});
  const auto lines = lines_of(read_file(log));
  CHECK(!lines.empty() && lines.back() == "released all");
  for (const std::string& line : lines) {
    CHECK(line.rfind("refused", 0) != 0);
    CHECK(line != "unexpected slot called");
  }
  return lines;
}

// --- downloads ------------------------------------------------------------------

// The settings file of the chosen download folder, put back as it was at the end.
class SettingsFile {
 public:
  SettingsFile() {
    PWSTR roaming = nullptr;
    if (SUCCEEDED(
            SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &roaming)))
      path_ = fs::path(roaming) / L"com.harvane.wrel" / L"download-folder.txt";
    CoTaskMemFree(roaming);
    if (fs::exists(path_)) saved_ = read_file(path_);
  }
  ~SettingsFile() {
    if (saved_) {
      write(*saved_);
    } else {
      std::error_code ec;
      fs::remove(path_, ec);
    }
  }
  void write(const std::string& text) {
    fs::create_directories(path_.parent_path());
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << text;
  }
  void remove() {
    std::error_code ec;
    fs::remove(path_, ec);
  }

 private:
  fs::path path_;
  std::optional<std::string> saved_;
};

// Refused: an address the parser cannot read, cancelled and never reported. PathRefused:
// the engine refuses the program's file, so the program cancels the download that the
// page's hook has heard of: reported as interrupted. Unwritable: the engine cannot
// create the file (it would complete otherwise): interrupted.
enum class Outcome { Completed, Interrupted, Paused, Pending, Refused, PathRefused, Unwritable };

struct Download {
  std::string address;
  std::wstring suggested;
  Outcome outcome;
  std::wstring saved_as;  // the file's name in the folder, for the completed ones
};

const char* outcome_text(Outcome o) {
  switch (o) {
    case Outcome::Completed:
    case Outcome::Refused:
    case Outcome::Unwritable:
      return "completed";
    case Outcome::Interrupted:
      return "interrupted";
    case Outcome::Paused:
      return "paused";
    case Outcome::Pending:
      return "pending";
    case Outcome::PathRefused:
      return "result-refused";
  }
  return "";
}

// JSON text of a path or name, as the detail of `qx-download` writes it.
std::string json_text(const std::wstring& w) {
  std::string out;
  for (char c : utf8_of(w)) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

std::string event_script(const std::string& detail) {
  return "execute window.dispatchEvent(new CustomEvent('qx-download',{detail:" + detail + "}))";
}

struct DownloadCase {
  const wchar_t* name;
  bool chosen;  // a folder in download-folder.txt, else the engine's own
  std::vector<std::pair<std::wstring, std::string>> existing;  // files there before
  std::vector<Download> downloads;
  bool denied = false;  // the folder refuses every access while the program runs
};

// A folder whose access list denies everyone everything while this lives, as a network
// folder without the right to list it does: no name in it can be looked at. Put back
// through a handle kept from before (its owner may always change the list). Under wine
// this is the folder's mode 000, which root would ignore: the test runs without the
// capabilities that override file permissions.
class DeniedFolder {
 public:
  explicit DeniedFolder(const fs::path& folder) {
    handle_ = CreateFileW(folder.c_str(), WRITE_DAC | READ_CONTROL,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    CHECK(handle_ != INVALID_HANDLE_VALUE);
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    CHECK(AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone));
    alignas(DWORD) BYTE buffer[128];
    auto* acl = reinterpret_cast<ACL*>(buffer);
    CHECK(InitializeAcl(acl, sizeof buffer, ACL_REVISION) &&
          AddAccessDeniedAce(acl, ACL_REVISION, GENERIC_ALL, everyone));
    CHECK_EQ(SetSecurityInfo(handle_, SE_FILE_OBJECT,
                             DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                             nullptr, nullptr, acl, nullptr),
             DWORD{ERROR_SUCCESS});
    FreeSid(everyone);
    // What the program will meet.
    const DWORD attributes = GetFileAttributesW((folder / L"probe.txt").c_str());
    const DWORD error = GetLastError();
    CHECK(attributes == INVALID_FILE_ATTRIBUTES && error == ERROR_ACCESS_DENIED);
  }
  void lift() {
    if (handle_ == INVALID_HANDLE_VALUE) return;
    CHECK_EQ(SetSecurityInfo(handle_, SE_FILE_OBJECT,
                             DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION,
                             nullptr, nullptr, nullptr, nullptr),
             DWORD{ERROR_SUCCESS});
    CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }
  ~DeniedFolder() { lift(); }
  DeniedFolder(const DeniedFolder&) = delete;
  DeniedFolder& operator=(const DeniedFolder&) = delete;

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

void download_case(const fs::path& root, const fs::path& exe, const fs::path& loader,
                   SettingsFile& settings, const DownloadCase& c) {
  const fs::path dir = fresh_folder(root, c.name);
  const fs::path engine_folder = fresh_folder(dir, L"engine");
  const fs::path folder = c.chosen ? fresh_folder(dir, L"저장 폴더") : engine_folder;
  if (c.chosen) {
    // As the page's folder choice writes it: UTF-8, no line end.
    settings.write(utf8_of(folder.wstring()));
  } else {
    settings.remove();
  }
  for (const auto& [file, content] : c.existing)
    std::ofstream(folder / file, std::ios::binary) << content;

  const fs::path table = dir / L"downloads.txt";
  std::size_t ended = 0;
  {
    std::ofstream out(table, std::ios::binary);
    for (const Download& d : c.downloads) {
      out << d.address << "\t" << utf8_of(d.suggested) << "\t" << outcome_text(d.outcome) << "\n";
      if (d.outcome != Outcome::Pending && d.outcome != Outcome::Refused) ++ended;
    }
  }
  const std::string execute = "execute ";
  std::optional<DeniedFolder> denied;
  if (c.denied) denied.emplace(folder);
  const auto lines = run_program(
      dir, exe, loader,
      {{L"VELUNA_STAND_IN_DOWNLOADS", table.wstring()},
       {L"VELUNA_STAND_IN_DOWNLOAD_FOLDER", engine_folder.wstring()}},
      [&](const std::vector<std::string>& l) { return count_prefixed(l, execute) >= ended; });
  if (denied) denied->lift();

  const std::string dir_json = json_text(folder.wstring());
  std::set<std::wstring> files;
  for (const auto& [file, content] : c.existing) files.insert(file);
  for (const Download& d : c.downloads) {
    const std::string head = "download " + d.address + " result ";
    if (d.outcome == Outcome::Refused || d.outcome == Outcome::PathRefused) {
      // Cancelled at its start.
      const std::string tail = " handled 0 cancel 1 deferral completed";
      bool cancelled = false;
      for (const std::string& line : lines)
        if (line.rfind(head, 0) == 0)
          cancelled = line.size() > tail.size() &&
                      line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
      CHECK(cancelled);
      continue;
    }
    const fs::path destination = folder / d.saved_as;
    // The engine was told where, that the download is handled, and the deferral ended.
    const bool decided = has_line(
        lines, head + utf8_of(destination.wstring()) + " handled 1 cancel 0 deferral completed");
    CHECK(decided);
    if (!decided) std::fprintf(stderr, "no decision for %s\n", d.address.c_str());
    const std::string completed_detail =
        "{\"dir\":\"" + dir_json + "\",\"name\":\"" + json_text(d.saved_as) + "\",\"ok\":true}";
    switch (d.outcome) {
      case Outcome::Completed:
      case Outcome::Paused:
        CHECK_EQ(read_file(destination), d.address);
        CHECK(has_line(lines, event_script(completed_detail)));
        files.insert(d.saved_as);
        break;
      case Outcome::Interrupted:
      case Outcome::Unwritable:
        CHECK(!fs::exists(destination));
        break;
      case Outcome::Pending:
        // Let go at exit: the program stops watching it.
        CHECK(has_line(lines, "download " + d.address + " unwatched"));
        break;
      case Outcome::Refused:
      case Outcome::PathRefused:
        break;
    }
  }
  // One event for each ended download, no more: the paused one only when it completed.
  CHECK_EQ(count_prefixed(lines, execute), ended);
  const std::size_t interrupted =
      std::count_if(c.downloads.begin(), c.downloads.end(), [](const Download& d) {
        return d.outcome == Outcome::Interrupted || d.outcome == Outcome::PathRefused ||
               d.outcome == Outcome::Unwritable;
      });
  CHECK_EQ(
      static_cast<std::size_t>(std::count(
          lines.begin(), lines.end(), event_script("{\"dir\":\"\",\"name\":\"\",\"ok\":false}"))),
      interrupted);
  // Every file in the folder, nothing beside or above it.
  std::set<std::wstring> found;
  for (const auto& entry : fs::directory_iterator(folder)) found.insert(entry.path().filename());
  CHECK(found == files);
  if (found != files) {
    for (const auto& f : found) std::fprintf(stderr, "in the folder: %s\n", utf8_of(f).c_str());
  }
  if (c.chosen) CHECK(fs::is_empty(engine_folder));
  for (const fs::path& above : {dir, root, root.parent_path()})
    for (const wchar_t* name : {L"escaped.txt", L"up.txt", L"evil.txt"})
      CHECK(!fs::exists(above / name));
}

void download_cases(const fs::path& root, const fs::path& exe, const fs::path& loader) {
  const std::wstring overlong(300, L'x');
  const std::string f = kApp + "/files/";
  const DownloadCase cases[] = {
      {L"downloads-chosen",
       true,
       {{L"report.txt", "before"}},
       {
           {f + "1", L"report.txt", Outcome::Completed, L"report (1).txt"},
           {f + "2", L"report.txt", Outcome::Completed, L"report (2).txt"},
           {f + "3", L"..\\..\\escaped.txt", Outcome::Completed, L"escaped.txt"},
           {f + "4", L"sub/evil.txt", Outcome::Completed, L"evil.txt"},
           {f + "5", L"CON", Outcome::Completed, L"_CON"},
           {f + "6", L"lpt1.txt", Outcome::Completed, L"_lpt1.txt"},
           {f + "7", L"notes.txt. . ", Outcome::Completed, L"notes.txt"},
           {f + "8", L"a:b.txt", Outcome::Completed, L"a_b.txt"},
           {f + "9", overlong + L".txt", Outcome::Completed, std::wstring(236, L'x') + L".txt"},
           {f + "10", L"보고서 \"초안\".txt", Outcome::Completed, L"보고서 _초안_.txt"},
           {f + "11", L"broken.bin", Outcome::Interrupted, L"broken.bin"},
           {f + "12", L"paused.txt", Outcome::Paused, L"paused.txt"},
           {f + "13", L"pending.bin", Outcome::Pending, L"pending.bin"},
           {"https://[oops/x", L"never.txt", Outcome::Refused, L""},
           {f + "14", L"refused-path.txt", Outcome::PathRefused, L""},
           {f + "15", L"invoice\u202Efdp.exe", Outcome::Completed, L"invoice_fdp.exe"},
       }},
      {L"downloads-default",
       false,
       {{L"same.txt", "before"}},
       {
           {f + "21", L"same.txt", Outcome::Completed, L"same (1).txt"},
           {f + "22", L"same.txt", Outcome::Completed, L"same (2).txt"},
           {f + "23", L"..\\..\\up.txt", Outcome::Completed, L"up.txt"},
           {f + "24", L"aux", Outcome::Completed, L"_aux"},
           {f + "25", L"gone.bin", Outcome::Interrupted, L"gone.bin"},
       }},
      // No name in the folder can be looked at: the first failed look ends the search
      // for a free name, and the engine, given that name, reports the failure.
      {L"downloads-denied",
       true,
       {},
       {{f + "31", L"denied.txt", Outcome::Unwritable, L"denied.txt"}},
       true},
  };
  SettingsFile settings;
  for (const DownloadCase& c : cases) download_case(root, exe, loader, settings, c);
}

// --- outside addresses ---------------------------------------------------------

// The recording program as the handler of the web and mail schemes (wine's classes
// root, which has no per-user part), put back as it was at the end.
class RecordingHandler {
 public:
  explicit RecordingHandler(const fs::path& recorder) {
    const std::wstring command = L"\"" + recorder.wstring() + L"\" \"%1\"";
    for (const wchar_t* scheme : {L"http", L"https", L"mailto", L"tel"}) {
      Saved s;
      s.scheme = scheme;
      HKEY key = nullptr;
      s.existed = RegOpenKeyExW(HKEY_CLASSES_ROOT, scheme, 0, KEY_READ, &key) == ERROR_SUCCESS;
      if (key) RegCloseKey(key);
      const std::wstring sub = std::wstring(scheme) + L"\\shell\\open\\command";
      wchar_t old[1024];
      DWORD size = sizeof old;
      if (RegGetValueW(HKEY_CLASSES_ROOT, sub.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, old,
                       &size) == ERROR_SUCCESS)
        s.command = old;
      const LSTATUS set =
          RegSetKeyValueW(HKEY_CLASSES_ROOT, sub.c_str(), nullptr, REG_SZ, command.c_str(),
                          static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
      CHECK_EQ(set, LSTATUS{ERROR_SUCCESS});
      saved_.push_back(std::move(s));
    }
  }
  ~RecordingHandler() {
    for (const Saved& s : saved_) {
      const std::wstring sub = s.scheme + L"\\shell\\open\\command";
      if (!s.existed) {
        RegDeleteTreeW(HKEY_CLASSES_ROOT, s.scheme.c_str());
      } else if (s.command) {
        RegSetKeyValueW(HKEY_CLASSES_ROOT, sub.c_str(), nullptr, REG_SZ, s.command->c_str(),
                        static_cast<DWORD>((s.command->size() + 1) * sizeof(wchar_t)));
      }
    }
  }

 private:
  struct Saved {
    std::wstring scheme;
    bool existed = false;
    std::optional<std::wstring> command;
  };
  std::vector<Saved> saved_;
};

void outside_address_case(const fs::path& root, const fs::path& exe, const fs::path& loader,
                          const fs::path& recorder) {
  const std::string host = VELUNA_TEST_APP_HOST;
  const std::string sign_in[] = {VELUNA_TEST_SIGN_IN_HOST_1, VELUNA_TEST_SIGN_IN_HOST_2,
                                 VELUNA_TEST_SIGN_IN_HOST_3};
  struct Navigation {
    std::string address;
    bool handed_over;  // to the system's handler (and cancelled)
    bool new_window = false;
    std::string recorded = {};  // what the handler receives, when not the address itself
  };
  // Far beyond the system's URL limit: refused, and the program goes on. (Wine's own
  // hand-over fails from about 1000 characters on, short of that limit of 2083.)
  const std::string overlong = "https://example.com/?q=" + std::string(40000 - 23, 'b');
  const Navigation navigations[] = {
      {kApp + "/desktop/next", false},
      {"https://user:secret@" + host + "/desktop", false},
      {"https://" + sign_in[0] + "/login", false},
      {"https://" + sign_in[1] + "/common/oauth2", false},
      {"https://" + sign_in[2] + "/", false},
      {"blob:" + kApp + "/0f0e", false},
      {"about:blank", false},
      {"data:text/html,<p>x</p>", false},
      {"ftp://" + host + "/", false},
      {"https://" + host + ":8443/desktop", true},
      {"http://" + host + "/desktop", true},
      {"https://www." + host + "/desktop", true},
      {"https://" + sign_in[0] + ":444/login", true},
      {"https://example.com/page?q=1", true},
      {"mailto:someone@example.test", true},
      {"tel:+82-2-1234-5678", true},
      // One argument for the handler, however the address is written.
      {"mailto:a\" --x \"b@example.test", true, false, "mailto:a%22%20--x%20%22b@example.test"},
      {"mailto:c@example.test?body=C:\\dir\\", true, false,
       "mailto:c@example.test?body=C:%5Cdir%5C"},
      {overlong, false},
      {"https://example.com/after-the-long-one", true},
      {kApp + "/desktop/popup", false, true},
      {"about:blank", false, true},
      {"https://example.com/popup", true, true},
      {"mailto:last@example.test", true, true},
  };
  const fs::path dir = fresh_folder(root, L"outside");
  const fs::path table = dir / L"navigations.txt";
  std::vector<std::string> expected;
  {
    std::ofstream out(table, std::ios::binary);
    for (const Navigation& n : navigations) {
      out << (n.new_window ? "new-window " : "") << n.address << "\t1\t0\n";
      if (n.handed_over) expected.push_back(n.recorded.empty() ? n.address : n.recorded);
    }
  }
  std::sort(expected.begin(), expected.end());
  const fs::path record = dir / L"opened.txt";
  RecordingHandler handler(recorder);
  const auto recorded = [&] {
    auto got = lines_of(read_file(record));
    std::sort(got.begin(), got.end());
    return got;
  };
  const std::string last = "new-window " + navigations[std::size(navigations) - 1].address + " ";
  const auto lines = run_program(dir, exe, loader,
                                 {{L"VELUNA_STAND_IN_NAVIGATIONS", table.wstring()},
                                  {L"VELUNA_OPENER_RECORD", record.wstring()}},
                                 [&](const std::vector<std::string>& l) {
                                   for (const std::string& line : l)
                                     if (line.rfind(last, 0) == 0)
                                       return recorded().size() >= expected.size();
                                   return false;
                                 });
  CHECK(recorded() == expected);
  if (recorded() != expected) {
    for (const auto& r : recorded()) std::fprintf(stderr, "recorded: %s\n", r.c_str());
  }
  for (const Navigation& n : navigations) {
    if (n.new_window) {
      CHECK(has_line(lines, "new-window " + n.address + " handled"));
    } else {
      const bool stays =
          (!n.handed_over && n.address.rfind("https://", 0) == 0 && n.address != overlong) ||
          n.address.rfind("blob:", 0) == 0;
      CHECK(has_line(lines, "navigation " + n.address + (stays ? " allowed" : " cancelled")));
    }
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: win_downloads_test <veluna.exe> <loader dll> <opener exe>\n");
    return 2;
  }
  const fs::path exe = argv[1], loader = argv[2], recorder = argv[3];
  const TempRoot temp_root(L"veluna-downloads-test");
  const fs::path& root = temp_root.path();
  download_cases(root, exe, loader);
  outside_address_case(root, exe, loader, recorder);
  return finish("win_downloads_test");
}
