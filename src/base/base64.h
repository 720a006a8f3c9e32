// Strict standard Base64 (RFC 4648 alphabet with "=" padding), as the update
// settings and release documents carry keys and signatures.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace veluna {

// Decodes canonical standard Base64: padding required, no white space, no
// trailing bits. Error texts: "Invalid symbol {byte}, offset {offset}.",
// "Invalid input length: {symbols}", "Invalid last symbol {byte}, offset
// {offset}." and "Invalid padding".
[[nodiscard]] Result<std::string> base64_decode_strict(std::string_view text);

// Standard Base64 with padding.
std::string base64_encode(std::string_view bytes);

}  // namespace veluna
