/*
 * Routes the downloads of WebKitGTK web views to a per-view hook and gives each one a destination
 * file that no other running download holds and no existing file occupies. attach_download_hook
 * stores a ViewHook on the view and connects one "download-started" handler per web context. Each
 * download gets a heap Transfer that the download object owns, shared by its four signal handlers.
 * "decide-destination" lets the hook rewrite or refuse the destination, then reserves a free path
 * in a process-wide set. "created-destination" and "failed" record the outcome, and "finished"
 * releases the reservation and reports a DownloadEnd at most once.
 */
#include "platform/linux/downloads_gtk.h"

#include <cassert>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "platform/download_names.h"
#include "platform/shell.h"
#include "platform/url.h"

namespace veluna::gtk {
namespace {

namespace fs = std::filesystem;

constexpr char kViewHookKey[] = "veluna-download-hook";
constexpr char kContextWatchedKey[] = "veluna-downloads-watched";

// Owned by the view's object data and deleted by its destroy notify, so it lives exactly as long
// as the view or until the key is set again.
struct ViewHook {
  Window* window;
  DownloadHook hook;
};

// Destinations handed to downloads still running: a second download must not be
// given the same file before the first has created it.
std::set<fs::path>& reserved_destinations() {
  static std::set<fs::path> reserved;
  return reserved;
}

// Per-download state, freed together with the WebKitDownload; the destructor releases a
// reservation the download still holds if it goes away without "finished".
struct Transfer {
  std::optional<Url> address;  // absent: not a URL, cancelled and never reported
  // Weak, so a running download does not keep its view alive; once the view is finalized the
  // transfer finds no hook and nothing is reported.
  GWeakRef view;
  std::optional<fs::path> reserved;
  std::optional<fs::path> created;
  bool failed = false;
  bool reported = false;

  Transfer() { g_weak_ref_init(&view, nullptr); }
  ~Transfer() {
    g_weak_ref_clear(&view);
    if (reserved) reserved_destinations().erase(*reserved);
  }
};

// Takes a strong reference only while reading the data. The returned pointer belongs to the view,
// so callers use it at once on the event loop.
ViewHook* hook_of(Transfer& t) {
  auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&t.view));
  if (view == nullptr) return nullptr;
  auto* hook = static_cast<ViewHook*>(g_object_get_data(G_OBJECT(view), kViewHookKey));
  g_object_unref(view);
  return hook;
}

fs::path default_download_folder() {
  if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return dir;
  return g_get_home_dir();
}

// Returns TRUE on every path, so WebKit never applies a destination of its own, including when the
// download is cancelled here.
gboolean on_decide_destination(WebKitDownload* download, const gchar* suggested, gpointer data) {
  assert(on_event_loop_thread());
  auto* t = static_cast<Transfer*>(data);
  fs::path destination = default_download_folder() / safe_download_file_name(suggested ? suggested : "");
  // The hook is asked only when the view is still alive, has a non-empty hook, and the request URL
  // parsed. Otherwise the default folder and the sanitized name are used as they are.
  if (ViewHook* h = hook_of(*t); h && h->hook && t->address) {
    DownloadEvent event = DownloadStart{*t->address, destination};
    if (!h->hook(*h->window, event)) {
      webkit_download_cancel(download);
      return TRUE;
    }
    // The hook may change the destination by writing into the DownloadStart it was handed.
    destination = std::get<DownloadStart>(event).destination;
  }
  const auto taken = [](const fs::path& p) {
    return reserved_destinations().count(p) != 0 || download_path_taken(p);
  };
  // A path counts as taken if a running download reserved it or a file is already there; when no
  // free variant exists, the download is cancelled instead of reusing a name.
  const std::optional<fs::path> free = choose_free_download_path(destination, taken);
  if (!free) {
    webkit_download_cancel(download);
    return TRUE;
  }
  // Reserved before WebKit creates the file, so another download deciding in the meantime skips
  // this path.
  reserved_destinations().insert(*free);
  t->reserved = *free;
  // With overwrite off, a file that appears at the path after the check makes the download fail
  // rather than be replaced.
  webkit_download_set_allow_overwrite(download, FALSE);
  if (gchar* uri = g_filename_to_uri(free->c_str(), nullptr, nullptr)) {
    webkit_download_set_destination(download, uri);
    g_free(uri);
  } else {
    webkit_download_cancel(download);  // a relative path: no file URI for it
  }
  return TRUE;
}

// WebKit passes a URI. It is turned into a local path when possible, otherwise kept as given.
void on_created_destination(WebKitDownload*, const gchar* destination, gpointer data) {
  auto* t = static_cast<Transfer*>(data);
  if (destination == nullptr) return;
  if (gchar* path = g_filename_from_uri(destination, nullptr, nullptr)) {
    t->created = fs::path(path);
    g_free(path);
  } else {
    t->created = fs::path(destination);
  }
}

void on_failed(WebKitDownload*, GError*, gpointer data) { static_cast<Transfer*>(data)->failed = true; }

// WebKit emits "failed" and then "finished" for an interrupted download: report once.
void on_finished(WebKitDownload* download, gpointer data) {
  assert(on_event_loop_thread());
  auto* t = static_cast<Transfer*>(data);
  if (t->reserved) {  // the file now exists, or the failed one is gone
    reserved_destinations().erase(*t->reserved);
    t->reserved.reset();
  }
  // No address means the download was cancelled at start; the reported flag makes the second
  // "finished" after "failed" a no-op.
  if (t->reported || !t->address) return;
  t->reported = true;
  ViewHook* h = hook_of(*t);
  if (h == nullptr || !h->hook) return;
  DownloadEnd end{*t->address, std::nullopt, !t->failed};
  if (end.succeeded) {
    // The path WebKit reported as created takes precedence; the destination URI set earlier is the
    // fallback.
    if (t->created) {
      end.final_path = t->created;
    } else if (const gchar* uri = webkit_download_get_destination(download)) {
      if (gchar* path = g_filename_from_uri(uri, nullptr, nullptr)) {
        end.final_path = fs::path(path);
        g_free(path);
      }
    }
    if (!end.final_path) end.succeeded = false;  // nothing to point at: not a success
  }
  DownloadEvent event = std::move(end);
  h->hook(*h->window, event);
}

// Runs for every download of the context, from views with or without a hook, so every one passes
// through the free-path choice.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  assert(on_event_loop_thread());
  auto* t = new Transfer();
  g_object_set_data_full(G_OBJECT(download), "veluna-transfer", t,
                         [](gpointer p) { delete static_cast<Transfer*>(p); });
  g_weak_ref_set(&t->view, webkit_download_get_web_view(download));
  WebKitURIRequest* request = webkit_download_get_request(download);
  const gchar* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  Result<Url> address = parse_url(uri ? uri : "");
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), t);
  g_signal_connect(download, "created-destination", G_CALLBACK(on_created_destination), t);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), t);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), t);
  // The handlers are already connected here, so a cancelled download still ends in on_finished,
  // which returns early for lack of an address.
  if (address) {
    t->address = std::move(*address);
  } else {
    webkit_download_cancel(download);
  }
}

}  // namespace

// Setting the key again frees the previous ViewHook through its destroy notify.
void attach_download_hook(WebKitWebView* view, Window* window, DownloadHook hook) {
  assert(on_event_loop_thread());
  g_object_set_data_full(G_OBJECT(view), kViewHookKey, new ViewHook{window, std::move(hook)},
                         [](gpointer p) { delete static_cast<ViewHook*>(p); });
  WebKitWebContext* context = webkit_web_view_get_context(view);
  // Views can share a context; the marker keeps it to one handler, so each download gets exactly
  // one Transfer.
  if (g_object_get_data(G_OBJECT(context), kContextWatchedKey) == nullptr) {
    g_object_set_data(G_OBJECT(context), kContextWatchedKey, GINT_TO_POINTER(1));
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
  }
}

}  // namespace veluna::gtk
