// minisign signature check of an update package.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/crypto.h"

namespace veluna {

// Checks a package that arrives piece by piece against the Base64 of a minisign
// signature file, with the Base64 of a minisign public-key file. Only pre-hashed
// ("ED") signatures are accepted, so the package is hashed as it comes and never
// needs to be held whole.
class MinisignVerifier {
 public:
  // Reads key and signature; fails on what can be told before the package: Base64,
  // encoding, algorithm, a legacy signature, a signature made with another key.
  [[nodiscard]] static Result<MinisignVerifier> create(std::string_view pubkey_base64,
                                                       std::string_view signature_base64);

  void update(std::string_view bytes);
  // After the last piece: the signed ("trusted") comment when both signatures verify.
  // Call once.
  [[nodiscard]] Result<std::string> finish();

 private:
  MinisignVerifier() = default;

  std::array<unsigned char, 32> key_{};
  std::array<unsigned char, 64> signature_{};
  std::string trusted_comment_;
  std::array<unsigned char, 64> global_signature_{};
  std::unique_ptr<Blake2b512> hash_;
};

// The same check over a package held in one buffer.
[[nodiscard]] Result<std::string> verify_minisign(std::string_view package,
                                                  std::string_view pubkey_base64,
                                                  std::string_view signature_base64);

// The "version:" field of a signed comment (tab-separated fields) must name the
// announced version. Without such a field the comment passes unless required.
[[nodiscard]] Status check_signed_version(std::string_view trusted_comment,
                                          std::string_view announced_version,
                                          bool require_signed_version);

}  // namespace veluna
