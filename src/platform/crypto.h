// The two primitives that checking a signed update needs: BLAKE2b-512, fed piece by
// piece, and Ed25519 signature verification. Each system builds them on its own
// cryptography library.
#pragma once

#include <array>
#include <memory>
#include <span>
#include <string_view>

namespace veluna {

// Unkeyed BLAKE2b with a 64-byte digest.
class Blake2b512 {
 public:
  Blake2b512();
  ~Blake2b512();
  Blake2b512(const Blake2b512&) = delete;
  Blake2b512& operator=(const Blake2b512&) = delete;

  void update(std::string_view bytes);
  // The digest of everything given to update(); call once.
  std::array<unsigned char, 64> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// True when `signature` is a valid Ed25519 signature of `message` by `public_key`.
[[nodiscard]] bool ed25519_verify(std::span<const unsigned char, 64> signature,
                                  std::string_view message,
                                  std::span<const unsigned char, 32> public_key);

}  // namespace veluna
