// Signs like the minisign tool does, with the project's test key, inside the test
// program: the tests run where no minisign tool exists (Windows). Ed25519 signatures
// are deterministic, so the result is byte for byte the tool's (checked against a
// signature file that the tool made).
#include <array>
#include <string>

#include "base/base64.h"
#include "platform/crypto.h"
#include "test_support.h"

namespace veluna::testing {

namespace {

// The test key file: "untrusted comment: ..." then the Base64 of the key. Unencrypted
// (made with -W): signature algorithm "Ed", KDF algorithm 0, checksum algorithm "B2",
// 32 bytes of salt, 16 of KDF limits, then key id (8), secret key (64: seed and public
// key) and checksum (32).
struct SecretKey {
  std::string key_id;
  std::array<unsigned char, 64> secret{};
};

std::optional<SecretKey> test_secret_key() {
  const std::string text = read_file(keys() / "test.key");
  const std::size_t line = text.find('\n');
  if (line == std::string::npos) return std::nullopt;
  std::string b64 = text.substr(line + 1);
  while (!b64.empty() && (b64.back() == '\n' || b64.back() == '\r')) b64.pop_back();
  auto raw = base64_decode_strict(b64);
  if (!raw || raw->size() != 158 || raw->compare(0, 2, "Ed") != 0 || (*raw)[2] != 0 ||
      (*raw)[3] != 0)
    return std::nullopt;
  SecretKey key;
  key.key_id = raw->substr(54, 8);
  for (std::size_t i = 0; i < 64; ++i) key.secret[i] = static_cast<unsigned char>((*raw)[62 + i]);
  return key;
}

}  // namespace

std::string minisign_sign_b64(const std::string& bytes, const std::string& trusted_comment,
                              bool legacy) {
  const auto key = test_secret_key();
  if (!key) return {};
  std::string message = bytes;
  if (!legacy) {
    Blake2b512 digest;
    digest.update(bytes);
    const auto d = digest.finish();
    message.assign(reinterpret_cast<const char*>(d.data()), d.size());
  }
  const std::string signature = test_ed25519_sign(key->secret, message);
  if (signature.size() != 64) return {};
  const std::string global = test_ed25519_sign(key->secret, signature + trusted_comment);
  const std::string file = "untrusted comment: signature from minisign secret key\n" +
                           base64_encode((legacy ? "Ed" : "ED") + key->key_id + signature) +
                           "\ntrusted comment: " + trusted_comment + "\n" + base64_encode(global) +
                           "\n";
  return base64_encode(file);
}

}  // namespace veluna::testing
