// minisign signature check of an update package.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace veluna {

// Checks `package` against the Base64 of a minisign signature file with the
// Base64 of a minisign public-key file. Only pre-hashed ("ED") signatures are
// accepted. Gives the signed ("trusted") comment.
[[nodiscard]] Result<std::string> verify_minisign(std::string_view package, std::string_view pubkey_base64,
                                                  std::string_view signature_base64);

// The "version:" field of a signed comment (tab-separated fields) must name the
// announced version. Without such a field the comment passes unless required.
[[nodiscard]] Status check_signed_version(std::string_view trusted_comment, std::string_view announced_version,
                                          bool require_signed_version);

}  // namespace veluna
