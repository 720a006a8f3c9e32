// The signature check alone, for the update-download benchmark (run.py beside this
// file): the updater's streaming minisign check over a file on disk, read in pieces.
//
//   update_check_bench FILE PUBKEY_FILE SIG_FILE
//
// PUBKEY_FILE and SIG_FILE are minisign's own files. Exit code 0 when FILE verifies.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base64.h"
#include "updates/minisign_verify.h"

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
  std::vector<char> buffer(64 * 1024);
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

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4) return check(argv[1], argv[2], argv[3]);
  std::fprintf(stderr, "usage: %s FILE PUBKEY_FILE SIG_FILE\n", argv[0]);
  return 2;
}
