// The two update dialogs: the question before an offered update is installed and
// the notice after an agreed update failed. Both block their caller (a thread of
// the run time's blocking pool) while the dialog runs on the event loop.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/shell.h"

namespace veluna {

inline constexpr std::string_view UPDATE_DIALOG_TITLE = "VELUNA 업데이트";

// Button labels, first (answer true) then second.
inline constexpr std::string_view UPDATE_ASK_ACCEPT = "업데이트";
inline constexpr std::string_view UPDATE_ASK_LATER = "나중에";
inline constexpr std::string_view UPDATE_FAILURE_OK = "확인";
inline constexpr std::string_view UPDATE_FAILURE_CLOSE = "닫기";

// How much of a text that comes from the update feed a dialog shows. The feed may hold
// megabytes of release notes, an equally long version, or a signature text that an
// updater error quotes: no dialog lays that out in good time or fits it on a screen,
// and the user needs none of it to answer.
struct DialogTextLimit {
  std::size_t max_chars;  // code points, the ellipsis included
  std::size_t max_lines;
};
inline constexpr DialogTextLimit kShownNotes{800, 16};
inline constexpr DialogTextLimit kShownVersion{64, 1};
inline constexpr DialogTextLimit kShownError{800, 16};

// `text` unchanged when it fits `limit`; else its longest beginning that leaves room
// for "…" within both limits, then "…". A line ends at every forced break of Unicode
// line breaking (LF, CR, CR LF, VT, FF, NEL, U+2028, U+2029); the cut falls between
// code points and never between CR and LF. Limits below 1 count as 1.
std::string cut_for_dialog(std::string_view text, DialogTextLimit limit);

// Shows `text` with "업데이트" and "나중에" and waits: true exactly when "업데이트"
// was chosen; the other button, Escape, the close box and a dialog that cannot be
// shown answer false. Never call it on the event-loop thread.
bool ask_to_update(AppHandle app, std::string text);

// Shows `text` with "확인" and "닫기" and waits: true for "확인", else false.
bool show_update_failure(AppHandle app, std::string text);

}  // namespace veluna
