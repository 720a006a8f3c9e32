/*
 * Shows the two update dialogs and trims feed text before it reaches them. cut_for_dialog walks
 * the text one code point or one forced line break at a time, counting characters and lines
 * against a DialogTextLimit. ask_to_update and show_update_failure share show_message, which fills
 * an info message box and reads back the chosen button.
 */
#include "updates/update_dialogs.h"

#include <algorithm>
#include <utility>

#include "platform/dialogs.h"

namespace veluna {
namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026
constexpr std::size_t kNone = std::string_view::npos;

// UTF-8 continuation bytes have the form 10xxxxxx; stepping over them keeps each cut on a
// code-point boundary.
bool continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Bytes of the forced line break that starts at `at`, or 0.
std::size_t line_break_at(std::string_view s, std::size_t at) {
  switch (s[at]) {
    case '\n':
    case '\v':
    case '\f':
      return 1;
    case '\r':
      // CR LF counts as one break of two bytes, so no cut separates them.
      return at + 1 < s.size() && s[at + 1] == '\n' ? 2 : 1;
    default:
      break;
  }
  const std::string_view rest = s.substr(at);
  if (rest.starts_with("\xC2\x85")) return 2;  // NEL
  if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) return 3;
  return 0;
}

bool show_message(App& app, std::string text, std::string_view first, std::string_view second) {
  MessageBoxRequest request;
  request.title = std::string(UPDATE_DIALOG_TITLE);
  request.text = std::move(text);
  request.kind = MessageKind::Info;
  request.first_button = std::string(first);
  request.second_button = std::string(second);
  Result<bool> chosen = dialog_message_box(app, request);
  // A dialog error counts as the second answer.
  return chosen.ok() && chosen.value();
}

}  // namespace

std::string cut_for_dialog(std::string_view text, DialogTextLimit limit) {
  // The clamps ensure max_chars - 1 below cannot wrap around.
  const std::size_t max_chars = std::max<std::size_t>(limit.max_chars, 1);
  const std::size_t max_lines = std::max<std::size_t>(limit.max_lines, 1);
  const auto cut_at = [text](std::size_t end) {
    std::string shown(text.substr(0, end));
    shown.append(kEllipsis);
    return shown;
  };
  std::size_t chars = 0;
  std::size_t lines = 1;
  std::size_t keep = kNone;  // where a too long text is cut: room for the ellipsis stays
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t brk = line_break_at(text, at);
    std::size_t end = at + 1;
    std::size_t points = 1;
    if (brk != 0) {
      // Too many lines: the cut falls just before this break, or earlier at keep.
      if (++lines > max_lines) return cut_at(std::min(keep, at));
      end = at + brk;
      // CR LF counts as two code points; a multi-byte NEL or U+2028 counts as one.
      points = text.compare(at, 2, "\r\n") == 0 ? 2 : 1;
    } else {
      while (end < text.size() && continuation_byte(text[end])) ++end;
    }
    // Example, max_chars 5 with "abcdefg": keep becomes 4 at 'e', chars exceed 5 at 'f', giving
    // "abcd…", five code points. "abcde" fits whole.
    if (keep == kNone && chars + points > max_chars - 1) keep = at;
    chars += points;
    if (chars > max_chars) return cut_at(keep);
    at = end;
  }
  return std::string(text);
}

bool ask_to_update(AppHandle app, std::string text) {
  // A null handle answers false without showing anything.
  if (!app) return false;
  return show_message(*app, std::move(text), UPDATE_ASK_ACCEPT, UPDATE_ASK_LATER);
}

bool show_update_failure(AppHandle app, std::string text) {
  if (!app) return false;
  return show_message(*app, std::move(text), UPDATE_FAILURE_OK, UPDATE_FAILURE_CLOSE);
}

}  // namespace veluna
