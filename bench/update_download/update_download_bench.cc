// The updater's side of the update-download benchmark (run.py beside this file).
//
//   update_download_bench URL CA_PEM PUBKEY_FILE SIG_FILE OUT_DIR
//
// The updater's download, signature check and hand-over for the package at URL, with
// the installer start replaced by nothing: the package ends up verified and named in a
// new update folder in OUT_DIR. Prints the installer's path. PUBKEY_FILE and SIG_FILE
// are minisign's own files. Exit code 0 when the package verified, 1 otherwise.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/base64.h"
#include "base/semver.h"
#include "updates/updater.h"

namespace {

using namespace veluna;

std::string read_all(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

int download(const char* url, const char* ca, const char* pubkey, const char* sig,
             const char* out) {
  const nlohmann::json section = {{"endpoints", {"https://127.0.0.1/latest.json"}},
                                  {"pubkey", base64_encode(read_all(pubkey))}};
  auto updater = updater_prepare(section, Version{0, 4, 1, {}, {}}, "VELUNA", {"bench"}, nullptr);
  if (!updater) {
    std::fprintf(stderr, "%s\n", updater.error().text.c_str());
    return 1;
  }
  std::string installer;
  updater->env.http.ca_file = ca;
  updater->env.temp_root = std::filesystem::path(out);
  updater->env.launch = [&installer](const InstallerLaunch& l) {
    installer = l.command.string();
    return Status{};
  };
  updater->env.exit_process = [] {};

  UpdateOffer offer;
  offer.version = "0.4.2";
  offer.current_version = "0.4.1";
  offer.download_url = url;
  offer.signature = base64_encode(read_all(sig));
  offer.updater = std::move(updater).value();
  const Error e = updater_fetch_and_install(offer);
  if (installer.empty()) {
    std::fprintf(stderr, "%s\n", e.text.c_str());
    return 1;
  }
  std::printf("%s\n", installer.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6) return download(argv[1], argv[2], argv[3], argv[4], argv[5]);
  std::fprintf(stderr, "usage: %s URL CA_PEM PUBKEY_FILE SIG_FILE OUT_DIR\n", argv[0]);
  return 2;
}
