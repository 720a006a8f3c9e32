// Z85 (ZeroMQ's base-85 text form): four bytes become five printable characters
// without quotes, backslash or white space, so the text can sit in scripts and
// line-separated messages as it is.
#pragma once

#include <span>
#include <string>

namespace veluna {

// The text of `bytes`, whose length must be a multiple of four (16 bytes: 20 characters).
std::string z85_encode(std::span<const unsigned char> bytes);

}  // namespace veluna
