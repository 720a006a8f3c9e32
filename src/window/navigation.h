// What may load in window `main`: the web application, the sign-in hosts and blob:
// addresses. Other http, https, mailto and tel addresses go to the system's default
// handler; everything else is refused; no second window ever opens.
#pragma once

#include "base/url.h"
#include "platform/shell.h"
#include "platform/window.h"

namespace veluna {

// https, host APP_HOST, effective port 443.
bool is_app_url(const Url& url);
// https, effective port 443, host one of SIGN_IN_HOSTS.
bool is_sign_in_url(const Url& url);
// The scheme is tel, http, https or mailto.
bool has_external_scheme(const Url& url);

// The navigation hook of window `main`: true lets the navigation go on. An external
// address is handed to the system opener (its outcome ignored) and cancelled.
bool guard_navigation(App& app, const Url& url);

// The new-window hook of window `main`: allowed addresses load in window `main`,
// external ones go to the system opener. Always answers Deny.
NewWindowAnswer route_new_window(App& app, const Url& url, const WindowFeatures& features);

}  // namespace veluna
