// The updater on Windows end to end below the user interface: the feed and the package
// over HTTPS through WinHTTP, streamed into the signature check (libgcrypt) and a staged
// file that takes its name only after the check, then the installer started through the
// system shell with the NSIS parameters. A tampered package, a legacy signature or a
// package too large leave nothing behind and start nothing; a ZIP package is unpacked
// by the zlib reader; an MSI package goes to msiexec with the MSI parameters.
//
// Run by update_packages.py inside https_namespace.py: argv[3] is the folder of signed
// packages that the server gives out under https://updates.veluna.test/files/.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/base64.h"
#include "platform/installer.h"
#include "platform/windows/win_text.h"
#include "updates/installer_params.h"
#include "updates/updater.h"
#include "windows/check.h"
#include "windows/updater/staged_probe.h"

using namespace veluna;
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

constexpr const char* kFiles = "https://updates.veluna.test/files/";

fs::path g_files;
json g_signatures;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<fs::path> everything_in(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) out.push_back(e.path());
  return out;
}

using staged_probe::is_staged_name;
using staged_probe::opens;

// One run of the updater in a fresh temporary root, with what it did recorded.
struct Run {
  fs::path root;
  std::vector<std::string> events;
  std::optional<InstallerLaunch> launched;
  bool real_launch = false;
  Updater updater;

  explicit Run(const wchar_t* tag) {
    root = fs::temp_directory_path() /
           (std::wstring(L"veluna-update-") + tag + L"-" + std::to_wstring(GetCurrentProcessId()));
    fs::remove_all(root);
    fs::create_directories(root);
    const json section = {{"pubkey", base64_encode(read_file(g_files / "test.pub"))},
                          {"endpoints", {std::string(kFiles) + "latest.json"}},
                          {"windows", {{"installMode", "passive"}}}};
    auto u = updater_prepare(section, Version{0, 4, 1, {}, {}}, "VELUNA",
                             {"C:\\Program Files\\VELUNA\\veluna.exe", "--profile", "a b"},
                             [this] { events.push_back("before-exit"); });
    CHECK(u.ok());
    if (!u.ok()) std::fprintf(stderr, "prepare: %s\n", u.error().text.c_str());
    updater = std::move(u).value_or(Updater{});
    updater.env.temp_root = root;
    updater.env.launch = [this](const InstallerLaunch& l) -> Status {
      events.push_back("launch");
      launched = l;
      CHECK(fs::exists(l.command) || !real_launch);
      if (real_launch) return launch_installer(l);
      return {};
    };
    updater.env.exit_process = [this] { events.push_back("exit"); };
  }
  ~Run() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  UpdateOffer offer(const std::string& file, const std::string& signature) const {
    UpdateOffer o;
    o.version = "0.4.2";
    o.current_version = "0.4.1";
    o.download_url = kFiles + file;
    o.signature = signature;
    o.updater = updater;
    return o;
  }

  // While the package arrives it has only a private name, under which nobody else can
  // run, change, rename or delete it.
  DownloadChunkCallback watch(int& chunks) {
    return [this, &chunks](std::size_t, std::optional<std::uint64_t>) {
      ++chunks;
      for (const fs::path& p : everything_in(root)) {
        CHECK(is_staged_name(p));
        CHECK(!opens(p, GENERIC_READ | FILE_EXECUTE, FILE_SHARE_READ | FILE_SHARE_DELETE));
        CHECK(!opens(p, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE));
        CHECK(!opens(p, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE));
      }
    };
  }
};

// Feed → offer → download → check → installer named and started with /P /UPDATE /R /ARGS.
void feed_download_and_hand_over() {
  Run run(L"nsis");
  run.real_launch = true;
  auto queried = updater_query_feed(run.updater);
  CHECK(queried.ok());
  if (!queried.ok()) {
    std::fprintf(stderr, "feed: %s\n", queried.error().text.c_str());
    return;
  }
  CHECK(queried->has_value());
  if (!queried->has_value()) return;
  const UpdateOffer& offer = **queried;
  CHECK_EQ(offer.version, std::string("0.4.2"));
  CHECK_EQ(offer.notes.value_or(""), std::string("\xEA\xB3\xA0\xEC\xB9\x9C \xEC\xA0\x90"));
  CHECK_EQ(offer.download_url, std::string(kFiles) + "VELUNA-0.4.2.exe");

  const fs::path record =
      run.root.parent_path() /
      (L"veluna-update-record-" + std::to_wstring(GetCurrentProcessId()) + L".txt");
  fs::remove(record);
  SetEnvironmentVariableW(L"VELUNA_FAKE_INSTALLER_OUT", record.c_str());
  int chunks = 0, finished = 0;
  const Error e = updater_fetch_and_install(offer, run.watch(chunks), [&] { ++finished; });
  CHECK(chunks >= 1);
  CHECK_EQ(finished, 1);
  CHECK(run.events == (std::vector<std::string>{"before-exit", "launch", "exit"}));
  if (run.events.size() < 2) std::fprintf(stderr, "install: %s\n", e.text.c_str());
  CHECK(run.launched.has_value());
  if (!run.launched) return;
  const fs::path installer = run.launched->command;
  CHECK(installer.filename() == L"VELUNA-0.4.2-installer.exe");
  CHECK(installer.parent_path().parent_path() == run.root);
  CHECK(installer.parent_path().filename().native().rfind(L"VELUNA-0.4.2-updater-", 0) == 0);
  CHECK_EQ(read_file(installer), read_file(g_files / "VELUNA-0.4.2.exe"));
  CHECK_EQ(run.launched->parameters, std::string(R"(/P /UPDATE /R /ARGS --profile "a b")"));

  // The stand-in installer writes down its command line (a process of its own, which a
  // loaded machine may start late): waited for until the file reads whole.
  std::string line;
  for (int i = 0; i < 1200 && line.empty(); ++i) {
    line = read_file(record);
    if (line.empty()) Sleep(100);
  }
  CHECK_EQ(line, "\"" + win::narrow_lossy(installer.native()) +
                     "\" /P /UPDATE /R /ARGS --profile \"a b\"");
  std::error_code ec;
  fs::remove(record, ec);
}

struct Refusal {
  const char* name;
  const char* file;
  const char* signature;  // key into signatures.json
  std::size_t cap;        // 0: the default
  std::string error;      // the whole text, or its start when `prefix`
  bool prefix;
};

void refusals_leave_nothing() {
  const Refusal cases[] = {
      {"tampered package", "tampered.exe", "nsis", 0, "The signature verification failed", false},
      {"legacy signature", "legacy.exe", "legacy", 0,
       "StreamVerifier only supports non-legacy mode signatures", false},
      {"signature of another package", "VELUNA-0.4.2.exe", "msi", 0,
       "The signature verification failed", false},
      {"missing package", "absent.exe", "nsis", 0,
       "`Download request failed with status: 404 Not Found`", false},
      {"package over the cap", "VELUNA-0.4.2.exe", "nsis", 100, "", true},
  };
  for (const Refusal& c : cases) {
    Run run(L"refused");
    UpdateOffer offer = run.offer(c.file, g_signatures.value(c.signature, std::string()));
    if (c.cap) offer.updater.env.max_package_bytes = c.cap;
    int chunks = 0;
    const Error e = updater_fetch_and_install(offer, run.watch(chunks));
    std::printf("%s: %s\n", c.name, e.text.c_str());
    if (c.cap) {
      CHECK(e.text.find("larger than the limit of 100") != std::string::npos);
    } else {
      CHECK_EQ(e.text, c.error);
    }
    CHECK(run.events.empty());
    CHECK(everything_in(run.root).empty());
  }
}

void zip_package_unpacked() {
  Run run(L"zip");
  const Error e =
      updater_fetch_and_install(run.offer("VELUNA-0.4.2.zip", g_signatures.value("zip", "")));
  CHECK(run.events == (std::vector<std::string>{"before-exit", "launch", "exit"}));
  if (!run.launched) {
    std::fprintf(stderr, "zip: %s\n", e.text.c_str());
    return;
  }
  const fs::path installer = run.launched->command;
  CHECK(installer.filename() == L"VELUNA_0.4.2_x64-setup.exe");
  CHECK_EQ(read_file(installer), read_file(g_files / "VELUNA-0.4.2.exe"));
  CHECK_EQ(read_file(installer.parent_path() / L"notes.txt"), std::string("release notes\n"));
  CHECK(run.launched->parameters.rfind("/P /UPDATE /R /ARGS ", 0) == 0);
  // The archive itself was unpacked from its staged file and is gone.
  for (const fs::path& p : everything_in(run.root)) {
    CHECK(!is_staged_name(p));
  }
}

void msi_package_to_msiexec() {
  Run run(L"msi");
  const Error e =
      updater_fetch_and_install(run.offer("VELUNA-0.4.2.msi", g_signatures.value("msi", "")));
  CHECK(run.events == (std::vector<std::string>{"before-exit", "launch", "exit"}));
  if (!run.launched) {
    std::fprintf(stderr, "msi: %s\n", e.text.c_str());
    return;
  }
  const fs::path package = fs::path(
      std::u8string(run.launched->arguments.at(1).begin(), run.launched->arguments.at(1).end()));
  CHECK(package.filename() == L"VELUNA-0.4.2-installer.msi");
  wchar_t system_root[MAX_PATH] = {};
  GetEnvironmentVariableW(L"SYSTEMROOT", system_root, MAX_PATH);
  CHECK(run.launched->command == fs::path(system_root) / L"System32" / L"msiexec.exe");
  CHECK_EQ(run.launched->parameters,
           "/i " + quoted_path_argument(run.launched->arguments.at(1)) +
               " /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"" +
               msi_launch_argument("--profile") + " " + msi_launch_argument("a b") + "\"");
}

std::string narrow(const wchar_t* w) { return win::narrow_lossy(w); }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  CHECK(argc == 4);
  if (argc != 4) return wintest::finish("win_update_download");
  g_files = narrow(argv[3]);
  g_signatures = json::parse(read_file(g_files / "signatures.json"), nullptr, false);
  CHECK(g_signatures.is_object());
  feed_download_and_hand_over();
  refusals_leave_nothing();
  zip_package_unpacked();
  msi_package_to_msiexec();
  return wintest::finish("win_update_download");
}
