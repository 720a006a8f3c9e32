/*
 * Converts text between UTF-8 and UTF-16 and turns Win32 error codes into readable text.
 * last_error_text feeds GetLastError into os_error_text, which appends the numeric code to
 * system_message's text.
 */
#include "platform/windows/win_text.h"

#include "base/utf8.h"

namespace veluna::win {

std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  // Without MB_ERR_INVALID_CHARS the system replaces invalid sequences with U+FFFD.
  const int size = static_cast<int>(utf8.size());
  // The first call, with no buffer, only measures the UTF-16 length; the second fills a string of
  // exactly that size. A failed measure (n of 0) yields an empty string.
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), n);
  return out;
}

std::string narrow_lossy(std::wstring_view utf16) { return *utf16_to_utf8(utf16, true); }

std::optional<std::string> narrow_strict(std::wstring_view utf16) {
  return utf16_to_utf8(utf16, false);
}

std::string system_message(std::uint32_t code) {
  wchar_t* buffer = nullptr;
  // The system allocates the buffer itself, so it must be released with LocalFree below.
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (n == 0 || !buffer) return "Unknown error";
  std::wstring_view text(buffer, n);
  // System messages end in a line break and sometimes a space; these are trimmed so the text can
  // be embedded mid-sentence.
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
    text.remove_suffix(1);
  }
  std::string out = narrow_lossy(text);
  LocalFree(buffer);
  return out;
}

std::string os_error_text(std::uint32_t code) {
  // For code 5, this gives the system's message followed by " (os error 5)".
  return system_message(code) + " (os error " + std::to_string(code) + ")";
}

std::string last_error_text() { return os_error_text(GetLastError()); }

}  // namespace veluna::win
