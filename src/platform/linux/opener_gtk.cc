// The system opener through GIO: the desktop's default handler for a URI scheme or a
// file's type (xdg mime defaults).
#include <gio/gio.h>

#include "platform/opener.h"

namespace veluna {

namespace {

class GioOpener : public SystemOpener {
 public:
  Status open_with_default(std::string_view target) override {
    std::string text(target);
    std::string uri;
    if (!text.empty() && text[0] == '/') {
      GError* error = nullptr;
      gchar* file_uri = g_filename_to_uri(text.c_str(), nullptr, &error);
      if (!file_uri) return take(error);
      uri = file_uri;
      g_free(file_uri);
    } else if (g_uri_peek_scheme(text.c_str()) != nullptr) {
      uri = text;
    } else {
      return Error{"not an address or an absolute path: " + text};
    }
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return take(error);
    return {};
  }

 private:
  static Error take(GError* error) {
    Error e{error ? error->message : "the system could not open it"};
    if (error) g_error_free(error);
    return e;
  }
};

}  // namespace

std::unique_ptr<SystemOpener> make_system_opener() { return std::make_unique<GioOpener>(); }

}  // namespace veluna
