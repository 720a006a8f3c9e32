// The two primitives that minisign signatures need: the unkeyed BLAKE2b-512 digest
// and Ed25519 verification. Each system supplies them from its own library.
#pragma once

#include <array>
#include <memory>
#include <span>
#include <string_view>

namespace veluna {

class Blake2b512 {
 public:
  Blake2b512();
  ~Blake2b512();
  Blake2b512(const Blake2b512&) = delete;
  Blake2b512& operator=(const Blake2b512&) = delete;
  void update(std::string_view bytes);
  std::array<unsigned char, 64> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

[[nodiscard]] bool ed25519_verify(std::span<const unsigned char, 64> signature,
                                  std::string_view message,
                                  std::span<const unsigned char, 32> public_key);

}  // namespace veluna
