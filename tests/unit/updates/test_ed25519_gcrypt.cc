// Ed25519 signing for the test signer, on libgcrypt (the Windows build's library).
#include <gcrypt.h>

#include <climits>

#include "test_support.h"

namespace veluna::testing {

std::string test_ed25519_sign(const std::array<unsigned char, 64>& secret,
                              const std::string& message) {
  if (message.size() > static_cast<std::size_t>(INT_MAX) ||
      gcry_check_version(GCRYPT_VERSION) == nullptr)
    return {};
  if (!gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  }
  // The seed is the private key and the public key follows it, as libsodium keeps them.
  gcry_sexp_t key = nullptr, data = nullptr, sig = nullptr;
  std::string signature;
  if (gcry_sexp_build(&key, nullptr,
                      "(private-key (ecc (curve Ed25519) (flags eddsa) (q %b) (d %b)))", 32,
                      secret.data() + 32, 32, secret.data()) == 0 &&
      gcry_sexp_build(&data, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                      static_cast<int>(message.size()), message.data()) == 0 &&
      gcry_pk_sign(&sig, data, key) == 0) {
    for (const char* part : {"r", "s"}) {
      gcry_sexp_t token = gcry_sexp_find_token(sig, part, 0);
      std::size_t n = 0;
      const char* bytes = token ? gcry_sexp_nth_data(token, 1, &n) : nullptr;
      if (bytes && n == 32) signature.append(bytes, n);
      gcry_sexp_release(token);
    }
  }
  gcry_sexp_release(sig);
  gcry_sexp_release(data);
  gcry_sexp_release(key);
  return signature.size() == 64 ? signature : std::string();
}

}  // namespace veluna::testing
