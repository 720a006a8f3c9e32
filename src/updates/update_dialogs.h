// The two update dialogs: the question before an offered update is installed and
// the notice after an agreed update failed. Both block their caller (a thread of
// the run time's blocking pool) while the dialog runs on the event loop.
#pragma once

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

// Shows `text` with "업데이트" and "나중에" and waits: true exactly when "업데이트"
// was chosen; the other button, Escape, the close box and a dialog that cannot be
// shown answer false. Never call it on the event-loop thread.
bool ask_to_update(AppHandle app, std::string text);

// Shows `text` with "확인" and "닫기" and waits: true for "확인", else false.
bool show_update_failure(AppHandle app, std::string text);

}  // namespace veluna
