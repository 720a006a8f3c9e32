// The WinHTTP client against the HTTPS fixture server of https_namespace.py, inside
// a private network namespace. updates.veluna.test:443 has a certificate from the
// CA in the system bundle; private.veluna.test:8443 one from a CA that only the CA
// file trusts; other.veluna.test points at the same server but its certificate does
// not name it; plain.veluna.test:80 speaks http.
// Arguments: the system-bundle CA file and the private CA file.
#include <windows.h>
// After windows.h:
#include <winhttp.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "check.h"
#include "import_hook.h"
#include "platform/http_client.h"

using namespace veluna;

namespace {

std::string g_public_ca, g_private_ca;

HttpClientOptions options(std::optional<std::string> ca = std::nullopt) {
  HttpClientOptions o;
  o.user_agent = "veluna-updater/1.0";
  o.ca_file = std::move(ca);
  o.connect_timeout_seconds = 5;
  o.low_speed_seconds = 2;  // the stall tests wait this long
  return o;
}

Result<HttpResponse> get(const std::string& url, const HttpClientOptions& o = options(),
                         std::size_t cap = 4096) {
  HttpRequest r;
  r.url = url;
  r.headers = {{"Accept", "application/json"}};
  r.max_body_bytes = cap;
  return make_http_client(o)->get(r);
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

void expect_ok(const std::string& url, const HttpClientOptions& o, const std::string& body) {
  auto r = get(url, o);
  if (!r) {
    wintest::fail(__FILE__, __LINE__, url + ": " + r.error().text);
    return;
  }
  CHECK_EQ(r->status, 200);
  if (r->body != body) wintest::fail(__FILE__, __LINE__, url + " answered " + r->body);
  CHECK(!r->body_error);
}

void expect_error(int line, const std::string& url, const HttpClientOptions& o,
                  const std::string& part) {
  auto r = get(url, o);
  if (r) {
    wintest::fail(__FILE__, line,
                  url + " gave status " + std::to_string(r->status) + " instead of an error");
  } else if (!contains(r.error().text, part)) {
    wintest::fail(__FILE__, line,
                  url + " gave \"" + r.error().text + "\", which lacks \"" + part + "\"");
  }
}

const std::string kEcho = "GET /echo ua=veluna-updater/1.0 accept=application/json";

void trust() {
  // The system's store, as the updater uses it.
  expect_ok("https://updates.veluna.test/echo", options(), kEcho);
  // A CA of its own: trusted for this client only, with every other check kept.
  expect_ok("https://private.veluna.test:8443/echo", options(g_private_ca), kEcho);
  expect_error(__LINE__, "https://private.veluna.test:8443/echo", options(),
               "error sending request");
  expect_error(__LINE__, "https://private.veluna.test:8443/echo", options(g_public_ca),
               "error sending request");
  expect_error(__LINE__, "https://updates.veluna.test/echo", options(g_private_ca), "trusted CA");
  expect_error(__LINE__, "https://other.veluna.test:8443/echo", options(g_private_ca),
               "error sending request");
  expect_error(__LINE__, "https://other.veluna.test/echo", options(), "error sending request");
}

void schemes_and_redirects() {
  expect_error(__LINE__, "http://plain.veluna.test/echo", options(), "only https URLs are allowed");
  expect_error(__LINE__, "not a url", options(), "error sending request for url (not a url)");
  expect_ok("https://updates.veluna.test/redirect/absolute", options(), kEcho);
  expect_ok("https://updates.veluna.test/redirect/relative", options(), kEcho);
  expect_error(__LINE__, "https://updates.veluna.test/redirect/http", options(),
               "redirect to a URL that is not https refused: http://plain.veluna.test/echo");
  expect_error(__LINE__, "https://updates.veluna.test/redirect/loop", options(),
               "too many redirects");
  // A redirect without a Location is an answer like any other.
  auto r = get("https://updates.veluna.test/redirect/nowhere");
  CHECK(r.ok() && r->status == 302);
  r = get("https://updates.veluna.test/missing");
  CHECK(r.ok() && r->status == 404 && r->body == "not found");
}

void bodies() {
  // Over the cap with and without an announced length: the body stops at the cap.
  for (const char* path : {"/bytes/5000", "/bytes/5000?length"}) {
    auto r = get(std::string("https://updates.veluna.test") + path);
    CHECK(r.ok());
    if (!r) continue;
    CHECK_EQ(r->status, 200);
    CHECK(r->body.size() <= 4096);
    CHECK(r->body_error && contains(r->body_error->text, "larger than the limit of 4096 bytes"));
  }
  // Exactly at the cap is fine.
  auto r = get("https://updates.veluna.test/bytes/4096");
  CHECK(r.ok() && r->body.size() == 4096 && !r->body_error);
  // Fewer bytes than announced.
  r = get("https://updates.veluna.test/short");
  CHECK(r.ok() && r->body_error && contains(r->body_error->text, "the body ended after 10 of 100"));

  // Streamed: pieces go to on_body, the announced length to on_chunk.
  HttpRequest req;
  req.url = "https://updates.veluna.test/bytes/200000?length";
  req.max_body_bytes = 512 * 1024;
  std::string streamed;
  std::size_t counted = 0;
  std::optional<std::uint64_t> announced;
  req.on_body = [&](std::string_view piece) -> Status {
    streamed.append(piece);
    return {};
  };
  req.on_chunk = [&](std::size_t n, std::optional<std::uint64_t> total) {
    counted += n;
    announced = total;
  };
  auto s = make_http_client(options())->get(req);
  CHECK(s.ok() && s->body.empty() && !s->body_error);
  CHECK_EQ(streamed.size(), std::size_t{200000});
  CHECK_EQ(counted, std::size_t{200000});
  CHECK(announced && *announced == 200000);
  // An error from on_body ends the request with that error.
  req.on_body = [](std::string_view) -> Status { return Error{"disk full"}; };
  s = make_http_client(options())->get(req);
  CHECK(!s.ok() && s.error().text == "disk full");
}

void stalls() {
  // A server that accepts and never answers, and one that stops in the body.
  expect_error(__LINE__, "https://updates.veluna.test/stall/headers", options(), "timed out");
  auto r = get("https://updates.veluna.test/stall/body");
  CHECK(r.ok() && r->status == 200 && r->body_error && contains(r->body_error->text, "timed out"));
  if (r && r->body_error) std::printf("stalled body: %s\n", r->body_error->text.c_str());
}

// The proxy kinds that sessions were opened with; the automatic one refused on demand,
// as systems before Windows 8.1 refuse it.
using OpenFn = HINTERNET(WINAPI*)(LPCWSTR, DWORD, LPCWSTR, LPCWSTR, DWORD);
OpenFn g_real_open = nullptr;
std::vector<DWORD> g_opened;
bool g_refuse_automatic = false;

HINTERNET WINAPI recording_open(LPCWSTR agent, DWORD access, LPCWSTR proxy, LPCWSTR bypass,
                                DWORD flags) {
  g_opened.push_back(access);
  if (g_refuse_automatic && access == WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return g_real_open(agent, access, proxy, bypass, flags);
}

// The user's proxy settings, and the machine's where the system knows no other.
void proxy_settings() {
  g_real_open = reinterpret_cast<OpenFn>(wintest::replace_import(
      "winhttp.dll", "WinHttpOpen", reinterpret_cast<void*>(&recording_open)));
  CHECK(g_real_open != nullptr);
  if (!g_real_open) return;
  for (const bool refuse : {false, true}) {
    g_refuse_automatic = refuse;
    g_opened.clear();
    expect_ok("https://updates.veluna.test/echo", options(), kEcho);
    const std::vector<DWORD> want = refuse
                                        ? std::vector<DWORD>{WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                                             WINHTTP_ACCESS_TYPE_DEFAULT_PROXY}
                                        : std::vector<DWORD>{WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY};
    CHECK(g_opened == want ||
          (std::fprintf(stderr, "sessions opened: %zu, first kind %lu\n", g_opened.size(),
                        g_opened.empty() ? 99ul : static_cast<unsigned long>(g_opened[0])),
           false));
  }
  g_refuse_automatic = false;
}

std::string narrow(const wchar_t* w) {
  std::string out;
  for (; *w; ++w) out += static_cast<char>(*w);  // the paths are ASCII
  return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  CHECK(argc == 3);
  if (argc != 3) return wintest::finish("http");
  g_public_ca = narrow(argv[1]);
  g_private_ca = narrow(argv[2]);
  proxy_settings();
  trust();
  schemes_and_redirects();
  bodies();
  stalls();
  return wintest::finish("http");
}
