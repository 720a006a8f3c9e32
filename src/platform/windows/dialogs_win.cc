// Native dialogs on Win32. Each runs on a thread of its own, without an owner window,
// so the event loop and the program's window stay responsive while it is open.
#include <windows.h>
// After windows.h:
#include <shobjidl.h>

#include <thread>

#include "platform/dialogs.h"
#include "platform/windows/message_box_win.h"
#include "platform/windows/win_text.h"

namespace veluna {

namespace {

// The folder picker, on the calling thread (a single-threaded apartment of its own).
// Nothing when it was cancelled or could not be shown.
std::optional<std::filesystem::path> pick_folder(const std::wstring& title) {
  const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  std::optional<std::filesystem::path> chosen;
  IFileOpenDialog* dialog = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                 IID_PPV_ARGS(&dialog)))) {
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
    dialog->SetTitle(title.c_str());
    if (SUCCEEDED(dialog->Show(nullptr))) {
      IShellItem* item = nullptr;
      if (SUCCEEDED(dialog->GetResult(&item))) {
        PWSTR path = nullptr;
        if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) && path) {
          chosen = std::filesystem::path(path);
          CoTaskMemFree(path);
        }
        item->Release();
      }
    }
    dialog->Release();
  }
  if (SUCCEEDED(init)) CoUninitialize();
  return chosen;
}

class WinDialogs : public Dialogs {
 public:
  void choose_folder(std::string title, FolderChosen done) override {
    auto job = [title = win::widen(title), done]() mutable {
      auto chosen = pick_folder(title);
      post_to_event_loop([done = std::move(done), chosen = std::move(chosen)]() mutable {
        if (done) done(std::move(chosen));
      });
    };
    try {
      std::thread(std::move(job)).detach();
    } catch (const std::system_error&) {
      // No thread for the dialog: answered as cancelled.
      post_to_event_loop([done = std::move(done)] {
        if (done) done(std::nullopt);
      });
    }
  }

  Result<bool> message_box(const MessageBoxRequest& request) override {
    if (on_event_loop_thread()) return Error{"a message box cannot block the event-loop thread"};
    // The task dialog runs its own message loop on the calling thread.
    return task_dialog_message_box(request);
  }
};

}  // namespace

std::unique_ptr<Dialogs> make_dialogs() { return std::make_unique<WinDialogs>(); }

}  // namespace veluna
