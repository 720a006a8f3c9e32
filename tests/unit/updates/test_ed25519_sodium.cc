// Ed25519 signing for the test signer, on libsodium.
#include <sodium.h>

#include "test_support.h"

namespace veluna::testing {

std::string test_ed25519_sign(const std::array<unsigned char, 64>& secret,
                              const std::string& message) {
  // If libsodium fails to start, the result is empty.
  if (sodium_init() < 0) return {};
  // The string is sized to crypto_sign_BYTES (64) and filled by the detached signature, which
  // takes the seed-then-public-key secret as it is.
  std::string signature(crypto_sign_BYTES, '\0');
  crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       secret.data());
  return signature;
}

}  // namespace veluna::testing
