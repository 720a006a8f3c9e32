#include "platform/windows/message_box_win.h"

#include <windows.h>
// (commctrl.h needs windows.h first)
#include <commctrl.h>

#include "platform/windows/win_text.h"

namespace veluna {

namespace {

constexpr int kFirstButton = 100;
constexpr int kSecondButton = 101;

PCWSTR kind_icon(MessageKind kind) {
  switch (kind) {
    case MessageKind::Warning:
      return TD_WARNING_ICON;
    case MessageKind::Error:
      return TD_ERROR_ICON;
    case MessageKind::Info:
      break;
  }
  return TD_INFORMATION_ICON;
}

// Escape sends IDCANCEL from no control. Windows cancels a task dialog that allows
// cancellation on it; wine's task dialog (8.0) looks for a Cancel button, finds none
// among the two custom ones and ignores the key. Turned into a close request, which both
// answer as a cancellation.
LRESULT CALLBACK escape_closes(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                               DWORD_PTR) {
  if (msg == WM_COMMAND && LOWORD(wparam) == IDCANCEL && lparam == 0) {
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    return 0;
  }
  if (msg == WM_NCDESTROY) RemoveWindowSubclass(hwnd, escape_closes, id);
  return DefSubclassProc(hwnd, msg, wparam, lparam);
}

HRESULT CALLBACK on_dialog_event(HWND hwnd, UINT notification, WPARAM, LPARAM, LONG_PTR) {
  if (notification == TDN_CREATED) SetWindowSubclass(hwnd, escape_closes, 1, 0);
  return S_OK;
}

}  // namespace

Result<bool> task_dialog_message_box(const MessageBoxRequest& request) {
  const std::wstring title = win::widen(request.title);
  const std::wstring text = win::widen(request.text);
  const std::wstring first = win::widen(request.first_button);
  const std::wstring second = win::widen(request.second_button);
  const TASKDIALOG_BUTTON buttons[] = {{kFirstButton, first.c_str()},
                                       {kSecondButton, second.c_str()}};

  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = nullptr;
  // Cancellation (Escape, the close box, Alt+F4) is allowed and answers IDCANCEL.
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_SIZE_TO_CONTENT;
  config.pszWindowTitle = title.c_str();
  config.pszMainIcon = kind_icon(request.kind);
  config.pszContent = text.c_str();
  config.cButtons = 2;
  config.pButtons = buttons;
  config.nDefaultButton = kFirstButton;
  config.pfCallback = on_dialog_event;

  int chosen = 0;
  const HRESULT hr = TaskDialogIndirect(&config, &chosen, nullptr, nullptr);
  if (FAILED(hr)) return Error{win::os_error_text(static_cast<std::uint32_t>(hr))};
  return chosen == kFirstButton;
}

}  // namespace veluna
