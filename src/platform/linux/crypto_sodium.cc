// BLAKE2b-512 and Ed25519 on libsodium.
#include <sodium.h>

#include "platform/crypto.h"

namespace veluna {
namespace {

// Picks the fastest implementations for this processor; without it libsodium runs its
// portable code, which still gives the right results.
void init_once() {
  static const bool ready = sodium_init() >= 0;
  (void)ready;
}

}  // namespace

struct Blake2b512::State {
  crypto_generichash_state hash;
};

Blake2b512::Blake2b512() : state_(std::make_unique<State>()) {
  init_once();
  crypto_generichash_init(&state_->hash, nullptr, 0, 64);
}

Blake2b512::~Blake2b512() = default;

void Blake2b512::update(std::string_view bytes) {
  crypto_generichash_update(&state_->hash, reinterpret_cast<const unsigned char*>(bytes.data()),
                            bytes.size());
}

std::array<unsigned char, 64> Blake2b512::finish() {
  std::array<unsigned char, 64> digest{};
  crypto_generichash_final(&state_->hash, digest.data(), digest.size());
  return digest;
}

bool ed25519_verify(std::span<const unsigned char, 64> signature, std::string_view message,
                    std::span<const unsigned char, 32> public_key) {
  init_once();
  return crypto_sign_verify_detached(signature.data(),
                                     reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size(), public_key.data()) == 0;
}

}  // namespace veluna
