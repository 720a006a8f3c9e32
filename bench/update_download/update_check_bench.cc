// The signature check alone, for the update-download benchmarks (run.py and
// check_windows.py beside this file): the updater's streaming minisign check over a file
// on disk, read in pieces. Built for Linux (libsodium) and Windows (libgcrypt).
//
//   update_check_bench FILE PUBKEY_FILE SIG_FILE [--print-ms]
//
// PUBKEY_FILE and SIG_FILE are minisign's own files. Exit code 0 when FILE verifies.
// With --print-ms it prints the milliseconds from opening the file to the verdict, which
// leaves out the start of the process (under wine, seconds of it).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/base64.h"
#include "updates/minisign_verify.h"

namespace {

using namespace veluna;

std::string read_all(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

int check(const char* file, const char* pubkey, const char* sig, bool print_ms) {
  auto verifier =
      MinisignVerifier::create(base64_encode(read_all(pubkey)), base64_encode(read_all(sig)));
  if (!verifier) {
    std::fprintf(stderr, "%s\n", verifier.error().text.c_str());
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  std::FILE* f = std::fopen(file, "rb");
  if (f == nullptr) {
    std::perror(file);
    return 1;
  }
  std::vector<char> buffer(64 * 1024);
  while (true) {
    const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), f);
    if (n > 0) verifier->update(std::string_view(buffer.data(), n));
    if (n < buffer.size()) break;
  }
  const bool read_failed = std::ferror(f) != 0;
  std::fclose(f);
  if (read_failed) {
    std::fprintf(stderr, "%s: read failed\n", file);
    return 1;
  }
  auto comment = verifier->finish();
  if (!comment) {
    std::fprintf(stderr, "%s\n", comment.error().text.c_str());
    return 1;
  }
  if (print_ms) {
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    std::printf("%.1f\n", took.count());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4) return check(argv[1], argv[2], argv[3], false);
  if (argc == 5 && std::strcmp(argv[4], "--print-ms") == 0)
    return check(argv[1], argv[2], argv[3], true);
  std::fprintf(stderr, "usage: %s FILE PUBKEY_FILE SIG_FILE [--print-ms]\n", argv[0]);
  return 2;
}
