/*
 * Decides where each address asked of window main goes. The web application, the sign-in hosts and
 * blob: addresses load there. Other tel, http, https and mailto addresses are passed to the system
 * opener, and anything else is dropped. Both hooks run on the event-loop thread.
 */
#include "window/navigation.h"

#include <algorithm>
#include <cassert>

#include "config/access.h"
#include "platform/opener.h"
#include "veluna/deployment.h"

namespace veluna {

namespace {

constexpr std::uint16_t kHttpsPort = 443;

bool is_https_443(const Url& url) {
  return url.scheme == "https" && url.effective_port() == kHttpsPort;
}

bool loads_in_main(const Url& url) {
  return is_app_url(url) || is_sign_in_url(url) || url.scheme == "blob";
}

void hand_to_system(App& app, const Url& url) { (void)system_open_with_default(app, url.href); }

}  // namespace

bool is_app_url(const Url& url) { return is_https_443(url) && url.host && *url.host == APP_HOST; }

bool is_sign_in_url(const Url& url) {
  if (!is_https_443(url) || !url.host) return false;
  return std::any_of(SIGN_IN_HOSTS.begin(), SIGN_IN_HOSTS.end(),
                     [&](std::string_view host) { return *url.host == host; });
}

bool has_external_scheme(const Url& url) {
  return url.scheme == "tel" || url.scheme == "http" || url.scheme == "https" ||
         url.scheme == "mailto";
}

bool guard_navigation(App& app, const Url& url) {
  assert(on_event_loop_thread());
  if (loads_in_main(url)) return true;
  if (has_external_scheme(url)) hand_to_system(app, url);
  return false;
}

NewWindowAnswer route_new_window(App& app, const Url& url, const WindowFeatures&) {
  assert(on_event_loop_thread());
  if (loads_in_main(url)) {
    if (auto main = shell_find_window(app, MAIN_WINDOW_LABEL))
      (void)main->webview_load_url(url.href);
  } else if (has_external_scheme(url)) {
    hand_to_system(app, url);
  }
  // Deny even after loading the address in main, so the web view never makes a second window.
  return NewWindowAnswer::Deny;
}

}  // namespace veluna
