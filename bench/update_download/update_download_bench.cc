// The updater's side of the update-download benchmark (run.py beside this file).
//
//   update_download_bench download URL CA_PEM PUBKEY_FILE SIG_FILE OUT_DIR
//     The updater's download, signature check and hand-over for the package at URL,
//     with the installer start replaced by nothing: the package ends up verified and
//     named in a new update folder in OUT_DIR. Prints the installer's path.
//   update_download_bench check FILE PUBKEY_FILE SIG_FILE
//     The signature check alone over FILE, read piece by piece.
//
// PUBKEY_FILE and SIG_FILE are minisign's own files. Exit code 0 when the package
// verified, 1 otherwise.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base64.h"
#include "platform/semver.h"
#include "updates/minisign_verify.h"
#include "updates/updater.h"

namespace {

using namespace veluna;

std::string read_all(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

int check(const char* file, const char* pubkey, const char* sig) {
  auto verifier =
      MinisignVerifier::create(base64_encode(read_all(pubkey)), base64_encode(read_all(sig)));
  if (!verifier) {
    std::fprintf(stderr, "%s\n", verifier.error().text.c_str());
    return 1;
  }
  const int fd = ::open(file, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::perror(file);
    return 1;
  }
  std::vector<char> buffer(1 << 20);
  while (true) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      std::perror(file);
      return 1;
    }
    if (n == 0) break;
    verifier->update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
  ::close(fd);
  auto comment = verifier->finish();
  if (!comment) {
    std::fprintf(stderr, "%s\n", comment.error().text.c_str());
    return 1;
  }
  return 0;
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
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "check" && argc == 5) return check(argv[2], argv[3], argv[4]);
  if (mode == "download" && argc == 7) return download(argv[2], argv[3], argv[4], argv[5], argv[6]);
  std::fprintf(stderr,
               "usage: %s download URL CA_PEM PUBKEY_FILE SIG_FILE OUT_DIR\n"
               "       %s check FILE PUBKEY_FILE SIG_FILE\n",
               argv[0], argv[0]);
  return 2;
}
