// The two-button message box on Windows.
#pragma once

#include "platform/dialogs.h"

namespace veluna {

// A task dialog with the request's title, text, kind icon and two custom buttons, no
// owner window, sized to its content. Blocks the calling thread until it closes: true
// exactly when the first button was chosen; Escape, the close box and Alt+F4 answer
// false. Needs common controls 6 (the executable's manifest).
[[nodiscard]] Result<bool> task_dialog_message_box(const MessageBoxRequest& request);

}  // namespace veluna
