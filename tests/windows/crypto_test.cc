// The signature primitives on libgcrypt under wine: the BLAKE2b-512 test vectors,
// and a signature made by the real minisign tool (the update fixtures) that
// verifies, and fails once the package, the comment or the key changes.
// Arguments: the test public-key file, the package and its signature file.
#include <windows.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "base/base64.h"
#include "check.h"
#include "platform/crypto.h"

using namespace veluna;

namespace {

std::string hex(std::span<const unsigned char> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::string blake2b(std::string_view bytes) {
  Blake2b512 h;
  h.update(bytes);
  return hex(h.finish());
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto nl = text.find('\n', start);
    lines.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return lines;
}

std::string decoded(const std::string& line) {
  auto bytes = base64_decode_strict(line);
  CHECK(bytes.ok());
  return bytes ? *bytes : std::string();
}

template <std::size_t N>
std::array<unsigned char, N> take(const std::string& bytes, std::size_t at) {
  std::array<unsigned char, N> out{};
  if (bytes.size() >= at + N) std::memcpy(out.data(), bytes.data() + at, N);
  return out;
}

void digests() {
  // RFC 7693 appendix A, and the digest of nothing.
  CHECK_EQ(blake2b("abc"), std::string("ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbf"
                                       "fa2d17d87c5392aab792dc252d5de4533cc95"
                                       "18d38aa8dbf1925ab92386edd4009923"));
  CHECK_EQ(blake2b(""), std::string("786a02f742015903c6c6fd852552d272912f4740e15847618a86e217f71f54"
                                    "19d25e1031afee585313896444934eb04b"
                                    "903a685b1448b755d56f701afe9be2ce"));
  // Pieces give the digest of the whole.
  Blake2b512 h;
  h.update("a");
  h.update("");
  h.update("bc");
  CHECK_EQ(hex(h.finish()), blake2b("abc"));
}

void minisign_fixture(const std::filesystem::path& pub_file,
                      const std::filesystem::path& package_file,
                      const std::filesystem::path& sig_file) {
  const auto pub = lines_of(read_file(pub_file));
  const auto sig = lines_of(read_file(sig_file));
  const std::string package = read_file(package_file);
  CHECK(pub.size() >= 2 && sig.size() >= 4 && !package.empty());
  if (pub.size() < 2 || sig.size() < 4) return;
  const std::string key_line = decoded(pub[1]);  // "Ed", key id, key
  const std::string sig_line = decoded(sig[1]);  // "ED", key id, signature
  const std::string global_line = decoded(sig[3]);
  CHECK(key_line.size() == 42 && sig_line.size() == 74 && global_line.size() == 64);
  CHECK(sig_line.substr(0, 2) == "ED");
  const auto key = take<32>(key_line, 10);
  const auto signature = take<64>(sig_line, 10);
  const auto global = take<64>(global_line, 0);
  const std::string comment = sig[2].substr(std::string("trusted comment: ").size());

  Blake2b512 h;
  h.update(package);
  const auto digest = h.finish();
  const std::string_view digest_text(reinterpret_cast<const char*>(digest.data()), digest.size());
  CHECK(ed25519_verify(signature, digest_text, key));
  const std::string global_message(reinterpret_cast<const char*>(signature.data()),
                                   signature.size());
  CHECK(ed25519_verify(global, global_message + comment, key));

  // Tampered: the package, the signed comment, the signature, the key.
  std::string changed = package;
  changed.back() ^= 1;
  Blake2b512 h2;
  h2.update(changed);
  const auto other = h2.finish();
  CHECK(!ed25519_verify(signature,
                        std::string_view(reinterpret_cast<const char*>(other.data()), 64), key));
  CHECK(!ed25519_verify(global, global_message + comment + "x", key));
  auto bad_signature = signature;
  bad_signature[5] ^= 0x40;
  CHECK(!ed25519_verify(bad_signature, digest_text, key));
  auto bad_key = key;
  bad_key[0] ^= 1;
  CHECK(!ed25519_verify(signature, digest_text, bad_key));
  // The digest, not the package, is what a pre-hashed signature covers.
  CHECK(!ed25519_verify(signature, package, key));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  digests();
  CHECK(argc == 4);
  if (argc == 4) minisign_fixture(argv[1], argv[2], argv[3]);
  return wintest::finish("crypto");
}
