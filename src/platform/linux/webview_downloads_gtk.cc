// Downloads of a web view, reported to its window's download hook. Every download
// gets a file name that stays inside its folder and never names a file that can be
// seen: WebKitGTK deletes an existing file at the destination when a download over it
// fails.
#include <filesystem>
#include <set>

#include "base/url.h"
#include "platform/download_names.h"
#include "platform/linux/gtk_backend.h"

namespace veluna::gtk {

namespace {

namespace fs = std::filesystem;

constexpr char kViewHookKey[] = "veluna-download-hook";
constexpr char kContextWatchedKey[] = "veluna-downloads-watched";
constexpr char kTransferKey[] = "veluna-transfer";

struct ViewHook {
  Window* window;
  DownloadHook hook;
};

// Destinations of downloads still running: a second download must not be given the
// same file before the first has created it.
std::set<fs::path>& reserved_destinations() {
  static std::set<fs::path> reserved;
  return reserved;
}

struct Transfer {
  std::optional<Url> address;  // absent: not a URL; cancelled and never reported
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

ViewHook* hook_of(Transfer& t) {
  auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&t.view));
  if (!view) return nullptr;
  auto* hook = static_cast<ViewHook*>(g_object_get_data(G_OBJECT(view), kViewHookKey));
  g_object_unref(view);
  return hook;
}

NameState probe(const fs::path& p) {
  if (reserved_destinations().count(p)) return NameState::Taken;
  std::error_code ec;
  const fs::file_type type = fs::symlink_status(p, ec).type();
  if (!ec) return NameState::Taken;
  return type == fs::file_type::not_found && ec == std::errc::no_such_file_or_directory
             ? NameState::Free
             : NameState::Unknown;
}

fs::path default_download_folder() {
  if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return dir;
  return g_get_home_dir();
}

std::optional<fs::path> path_of(const char* uri_or_path) {
  if (!uri_or_path || !*uri_or_path) return std::nullopt;
  if (gchar* path = g_filename_from_uri(uri_or_path, nullptr, nullptr)) {
    fs::path p(path);
    g_free(path);
    return p;
  }
  return fs::path(uri_or_path);
}

gboolean on_decide_destination(WebKitDownload* download, const gchar* suggested, gpointer data) {
  auto* t = static_cast<Transfer*>(data);
  fs::path destination = default_download_folder() /
                         safe_download_name(suggested ? suggested : "", FileNameRules::Posix);
  if (ViewHook* h = hook_of(*t); h && h->hook && t->address) {
    DownloadEvent event = DownloadStart{*t->address, destination};
    if (!h->hook(*h->window, event)) {
      t->reported = true;  // refused at its start: nothing to tell at its end
      webkit_download_cancel(download);
      return TRUE;
    }
    destination = std::get<DownloadStart>(event).destination;
  }
  auto free = free_download_path(destination, probe);
  gchar* uri = free ? g_filename_to_uri(free->c_str(), nullptr, nullptr) : nullptr;
  if (!uri) {  // no free name, or a relative path
    webkit_download_cancel(download);
    return TRUE;
  }
  reserved_destinations().insert(*free);
  t->reserved = *free;
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

void on_created_destination(WebKitDownload*, const gchar* destination, gpointer data) {
  static_cast<Transfer*>(data)->created = path_of(destination);
}

void on_failed(WebKitDownload*, GError*, gpointer data) {
  static_cast<Transfer*>(data)->failed = true;
}

// WebKit emits "failed" and then "finished" for an interrupted download: report once.
void on_finished(WebKitDownload* download, gpointer data) {
  auto* t = static_cast<Transfer*>(data);
  if (t->reserved) {
    reserved_destinations().erase(*t->reserved);
    t->reserved.reset();
  }
  if (t->reported || !t->address) return;
  t->reported = true;
  ViewHook* h = hook_of(*t);
  if (!h || !h->hook) return;
  DownloadEnd end{*t->address, std::nullopt, !t->failed};
  if (end.succeeded) {
    end.final_path = t->created ? t->created : path_of(webkit_download_get_destination(download));
    if (!end.final_path) end.succeeded = false;  // nothing to point at: not a success
  }
  DownloadEvent event = std::move(end);
  (void)h->hook(*h->window, event);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  auto* t = new Transfer();
  g_object_set_data_full(G_OBJECT(download), kTransferKey, t,
                         [](gpointer p) { delete static_cast<Transfer*>(p); });
  g_weak_ref_set(&t->view, webkit_download_get_web_view(download));
  WebKitURIRequest* request = webkit_download_get_request(download);
  const gchar* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), t);
  g_signal_connect(download, "created-destination", G_CALLBACK(on_created_destination), t);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), t);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), t);
  if (auto address = parse_url(uri ? uri : "")) {
    t->address = std::move(*address);
  } else {
    webkit_download_cancel(download);  // an address the parser cannot read: never reported
  }
}

}  // namespace

void attach_webview_downloads(WebKitWebView* view, Window* window, DownloadHook hook) {
  g_object_set_data_full(G_OBJECT(view), kViewHookKey, new ViewHook{window, std::move(hook)},
                         [](gpointer p) { delete static_cast<ViewHook*>(p); });
  WebKitWebContext* context = webkit_web_view_get_context(view);
  if (!g_object_get_data(G_OBJECT(context), kContextWatchedKey)) {
    g_object_set_data(G_OBJECT(context), kContextWatchedKey, GINT_TO_POINTER(1));
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
  }
}

}  // namespace veluna::gtk
