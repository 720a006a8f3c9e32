// UTF-8 ⇄ UTF-16 and the system's error texts, for the Win32 pieces.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veluna::win {

// UTF-8 to UTF-16; invalid sequences become U+FFFD.
std::wstring widen(std::string_view utf8);

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string narrow_lossy(std::wstring_view utf16);

// UTF-16 to UTF-8, or nothing when the text holds an unpaired surrogate.
std::optional<std::string> narrow_strict(std::wstring_view utf16);

// The system's message for an error code, without its trailing line end.
std::string system_message(std::uint32_t code);

// "<system message> (os error <code>)".
std::string os_error_text(std::uint32_t code);

// os_error_text(GetLastError()).
std::string last_error_text();

}  // namespace veluna::win
