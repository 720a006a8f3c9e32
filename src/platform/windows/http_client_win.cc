// The HTTP client on WinHTTP: https only, every redirect checked by us (WinHTTP's
// own policy would follow https to http on some versions and refuse it with an
// opaque error on others), the body counted against its limit as it arrives.
// windows.h first: the other two build on its types.
#include <windows.h>

#include <wincrypt.h>
#include <winhttp.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "base/url.h"
#include "platform/http_client.h"
#include "platform/windows/win_text.h"

namespace veluna {
namespace {

// Compared against the hop counter before each redirect is followed, so at most ten redirects are
// taken; a redirect answer at hop 10 fails the request.
constexpr int kMaxRedirects = 10;
// Each WinHttpReadData call asks for at most this many bytes (64 KiB), and the read buffer is
// allocated once at this size.
constexpr DWORD kReadChunk = 64 * 1024;

// Deleters for unique_ptr, so that every WinHTTP handle, certificate, store and chain is released
// on each of the many early returns below.
struct InternetCloser {
  void operator()(HINTERNET h) const { WinHttpCloseHandle(h); }
};
using Internet = std::unique_ptr<void, InternetCloser>;

struct CertCloser {
  void operator()(PCCERT_CONTEXT c) const { CertFreeCertificateContext(c); }
};
using Cert = std::unique_ptr<const CERT_CONTEXT, CertCloser>;

struct StoreCloser {
  void operator()(HCERTSTORE s) const { CertCloseStore(s, 0); }
};
using Store = std::unique_ptr<void, StoreCloser>;

struct ChainCloser {
  void operator()(PCCERT_CHAIN_CONTEXT c) const { CertFreeCertificateChain(c); }
};
using Chain = std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainCloser>;

// WinHTTP's own codes have their texts in winhttp.dll, not in the system's table.
std::string winhttp_error_text(DWORD code) {
  // Timeouts from WinHTTP and from the socket layer get the same fixed wording, with the numeric
  // code still appended.
  if (code == ERROR_WINHTTP_TIMEOUT || code == WSAETIMEDOUT) {
    return "operation timed out (os error " + std::to_string(code) + ")";
  }
  // Codes in WinHTTP's own range are looked up in winhttp.dll's message table; any other code goes
  // to the system's table at the end.
  if (code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST) {
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   GetModuleHandleW(L"winhttp.dll"), code, 0,
                                   reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (n != 0 && buffer != nullptr) {
      std::wstring_view text(buffer, n);
      // FormatMessage texts end in a line break; trailing CR, LF and spaces are trimmed before the
      // code is appended.
      while (!text.empty() &&
             (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
        text.remove_suffix(1);
      }
      std::string out = win::narrow_lossy(text);
      // The buffer is freed only after narrowing, because `text` views it.
      LocalFree(buffer);
      return out + " (os error " + std::to_string(code) + ")";
    }
    return "WinHTTP error (os error " + std::to_string(code) + ")";
  }
  return win::os_error_text(code);
}

// The PEM certificates of a file, in a memory store.
Result<Store> load_ca_store(const std::string& path) {
  // The path's bytes are taken as UTF-8 through u8string, so that a name with non-ASCII characters
  // opens correctly on Windows.
  std::ifstream in(std::filesystem::path(std::u8string(path.begin(), path.end())),
                   std::ios::binary);
  if (!in) return Error{"the CA file " + path + " cannot be read"};
  const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Store store(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
  if (!store) return Error{win::last_error_text()};
  constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----",
                             kEnd = "-----END CERTIFICATE-----";
  int added = 0;
  // Scans for each BEGIN…END block; a BEGIN with no END after it stops the scan.
  for (std::size_t pos = pem.find(kBegin); pos != std::string::npos; pos = pem.find(kBegin, pos)) {
    const std::size_t end = pem.find(kEnd, pos);
    if (end == std::string::npos) break;
    const std::string block = pem.substr(pos, end + kEnd.size() - pos);
    // Advanced before decoding, so a block that fails to decode is skipped by `continue` and the
    // next search starts after its END.
    pos = end + kEnd.size();
    DWORD size = 0;
    // Two calls: the first only reports the DER size, the second decodes into a buffer of that
    // size.
    if (!CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                              CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
      continue;
    }
    std::vector<BYTE> der(size);
    if (!CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                              CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr)) {
      continue;
    }
    // Replacing existing entries lets a certificate repeated in the file count again instead of
    // failing.
    if (CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING, der.data(), size,
                                         CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
      ++added;
    }
  }
  // A file with no decodable certificate is an error, not an empty store that nothing could match.
  if (added == 0) return Error{"the CA file " + path + " holds no certificate"};
  return store;
}

// WinHTTP was told to overlook only an unknown root; the chain must now end in
// one of the CA file's own certificates, and be sound in every other respect.
Status check_server_chain(HINTERNET request, HCERTSTORE trusted) {
  PCCERT_CONTEXT raw = nullptr;
  DWORD size = sizeof(raw);
  if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &raw, &size) ||
      raw == nullptr) {
    return Error{"the server certificate cannot be read: " + winhttp_error_text(GetLastError())};
  }
  Cert server(raw);
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof(para);
  PCCERT_CHAIN_CONTEXT chain_raw = nullptr;
  // The CA file's store is passed as an extra store, so the chain engine can find its certificates
  // as intermediates and as the root.
  if (!CertGetCertificateChain(nullptr, server.get(), nullptr, trusted, &para, 0, nullptr,
                               &chain_raw)) {
    return Error{"the server certificate chain cannot be built: " + win::last_error_text()};
  }
  Chain chain(chain_raw);
  // Only these trust errors are tolerated: a root that is not in the system store, which is
  // expected for a private CA, and revocation that cannot be checked. Any other bit, or more than
  // one simple chain, rejects the server.
  constexpr DWORD kAccepted = CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_REVOCATION_STATUS_UNKNOWN |
                              CERT_TRUST_IS_OFFLINE_REVOCATION;
  if (chain->cChain != 1 || (chain->TrustStatus.dwErrorStatus & ~kAccepted) != 0) {
    return Error{"the server certificate chain is not valid"};
  }
  const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
  if (simple->cElement == 0) return Error{"the server certificate chain is not valid"};
  // The chain's last element is its root; it must equal, field for field, one of the certificates
  // loaded from the CA file.
  PCCERT_CONTEXT root = simple->rgpElement[simple->cElement - 1]->pCertContext;
  PCCERT_CONTEXT ca = nullptr;
  // CertEnumCertificatesInStore frees the previous context on each call; only the matching one,
  // returned early, must be freed here. At the loop's end `ca` is null.
  while ((ca = CertEnumCertificatesInStore(trusted, ca)) != nullptr) {
    if (CertCompareCertificate(X509_ASN_ENCODING, ca->pCertInfo, root->pCertInfo)) {
      CertFreeCertificateContext(ca);
      return {};
    }
  }
  return Error{"the server certificate does not come from the trusted CA"};
}

// An absolute URL for a Location value, against the URL that answered.
Result<Url> resolve_location(const Url& base, std::string_view location) {
  std::string text;
  const auto colon = location.find(':');
  const auto slash = location.find('/');
  if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash)) {
    text = std::string(location);
  } else if (location.substr(0, 2) == "//") {
    text = base.scheme + ":" + std::string(location);
  } else if (location.substr(0, 1) == "/") {
    text = base.origin() + std::string(location);
  } else {
    const auto last = base.path.rfind('/');
    text = base.origin() + base.path.substr(0, last == std::string::npos ? 0 : last + 1) +
           std::string(location);
  }
  return parse_url(text);
}

std::optional<std::wstring> query_header_text(HINTERNET request, DWORD info) {
  // A first call with no buffer only reports the size in bytes; an absent header fails with
  // another error and yields nothing.
  DWORD size = 0;
  WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
  // One extra character leaves room for the terminator that WinHTTP writes; the second call then
  // sets `size` to the text's bytes without it.
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return std::nullopt;
  }
  value.resize(size / sizeof(wchar_t));
  return value;
}

std::optional<std::uint64_t> announced_length(HINTERNET request) {
  const auto text = query_header_text(request, WINHTTP_QUERY_CONTENT_LENGTH);
  // At most 19 digits, so the value stays below 10^19 and cannot overflow 64 bits. A sign, space
  // or any other non-digit yields no announced length.
  if (!text || text->empty() || text->size() > 19) return std::nullopt;
  std::uint64_t n = 0;
  for (wchar_t c : *text) {
    if (c < L'0' || c > L'9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - L'0');
  }
  return n;
}

class WinHttpClient final : public HttpClient {
 public:
  explicit WinHttpClient(HttpClientOptions options) : options_(std::move(options)) {}

  Result<HttpResponse> get(const HttpRequest& request) override {
    const auto fail = [&](const std::string& why) {
      return Error{"error sending request for url (" + request.url + "): " + why};
    };
    auto url = parse_url(request.url);
    if (!url) return fail(url.error().text);
    // Only the first URL is checked here; each redirect target is checked again in the loop.
    if (url->scheme != "https") return fail("only https URLs are allowed");

    Store trusted;
    if (options_.ca_file) {
      auto store = load_ca_store(*options_.ca_file);
      if (!store) return fail(store.error().text);
      trusted = std::move(store).value();
    }

    // The user's proxy settings (a company proxy, its automatic configuration); systems
    // before Windows 8.1 refuse that kind and know only the machine's own setting.
    const std::wstring agent = win::widen(options_.user_agent);
    Internet session(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                 WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) {
      session.reset(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    }
    if (!session) return fail(winhttp_error_text(GetLastError()));
    const int connect_ms = to_ms(options_.connect_timeout_seconds);
    const int stall_ms = to_ms(options_.low_speed_seconds);
    // Name resolution and connecting share the connect limit, while sending and receiving share
    // the stall limit; a zero from to_ms means no limit.
    WinHttpSetTimeouts(session.get(), connect_ms, connect_ms, stall_ms, stall_ms);
    // wine waits for the response headers without end unless this is set as well.
    DWORD value = static_cast<DWORD>(stall_ms);
    WinHttpSetOption(session.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &value, sizeof(value));
    // WinHTTP follows no redirect itself, so each 3xx answer comes back to this loop to be
    // checked.
    value = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    if (!WinHttpSetOption(session.get(), WINHTTP_OPTION_REDIRECT_POLICY, &value, sizeof(value))) {
      return fail(winhttp_error_text(GetLastError()));
    }

    Url current = std::move(url).value();
    for (int hop = 0;; ++hop) {
      std::wstring host = win::widen(current.host.value_or(""));
      // An IPv6 literal arrives bracketed as "[::1]"; WinHttpConnect takes the bare address.
      if (host.size() > 2 && host.front() == L'[' && host.back() == L']')
        host = host.substr(1, host.size() - 2);
      // Without a port in the URL, 443 is used.
      Internet connection(
          WinHttpConnect(session.get(), host.c_str(), current.effective_port().value_or(443), 0));
      if (!connection) return fail(winhttp_error_text(GetLastError()));
      std::string target = current.path.empty() ? "/" : current.path;
      if (current.query) target += "?" + *current.query;
      Internet req(WinHttpOpenRequest(connection.get(), L"GET", win::widen(target).c_str(), nullptr,
                                      WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                      WINHTTP_FLAG_SECURE));
      if (!req) return fail(winhttp_error_text(GetLastError()));
      // The unknown-CA flag is set only when a CA file was given; without one, WinHTTP's normal
      // validation against the system store applies.
      if (trusted) {
        // Only the unknown root is overlooked here; check_server_chain then requires it to be the
        // CA.
        value = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
        if (!WinHttpSetOption(req.get(), WINHTTP_OPTION_SECURITY_FLAGS, &value, sizeof(value))) {
          return fail(winhttp_error_text(GetLastError()));
        }
      }
      std::wstring headers;
      for (const auto& [name, header_value] : request.headers)
        headers += win::widen(name + ": " + header_value + "\r\n");
      if (!headers.empty() &&
          !WinHttpAddRequestHeaders(req.get(), headers.c_str(), static_cast<DWORD>(-1),
                                    WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
        return fail(winhttp_error_text(GetLastError()));
      }
      if (!WinHttpSendRequest(req.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA,
                              0, 0, 0)) {
        return fail(winhttp_error_text(GetLastError()));
      }
      // With a CA of our own, the chain is checked before any of the answer is read.
      if (trusted) {
        if (auto s = check_server_chain(req.get(), trusted.get()); !s) return fail(s.error().text);
      }
      if (!WinHttpReceiveResponse(req.get(), nullptr))
        return fail(winhttp_error_text(GetLastError()));

      DWORD status = 0;
      DWORD size = sizeof(status);
      if (!WinHttpQueryHeaders(req.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                               WINHTTP_NO_HEADER_INDEX)) {
        return fail(winhttp_error_text(GetLastError()));
      }
      const bool redirect =
          status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
      // A redirect status without a Location header is not followed; it falls through and is
      // returned as an ordinary response.
      if (redirect) {
        if (auto location = query_header_text(req.get(), WINHTTP_QUERY_LOCATION)) {
          // Checked only once a Location is present, so the tenth hop may still be followed; see
          // kMaxRedirects.
          if (hop >= kMaxRedirects) return fail("too many redirects");
          auto next = resolve_location(current, win::narrow_lossy(*location));
          if (!next) return fail("bad redirect location: " + next.error().text);
          if (next->scheme != "https")
            return fail("redirect to a URL that is not https refused: " + next->href);
          current = std::move(next).value();
          continue;
        }
      }
      return read_body(req.get(), request, static_cast<int>(status), fail);
    }
  }

 private:
  // Seconds to milliseconds: 30 gives 30000; anything over 2,000,000 seconds is capped at
  // 2,000,000,000 ms, below INT_MAX.
  static int to_ms(long seconds) {
    if (seconds <= 0) return 0;  // no time-out
    return seconds > 2'000'000 ? 2'000'000'000 : static_cast<int>(seconds * 1000);
  }

  // Transport and size failures go into body_error, so the status and any bytes already read still
  // reach the caller; only a failing on_body callback replaces the whole response with its error.
  template <class Fail>
  static Result<HttpResponse> read_body(HINTERNET req, const HttpRequest& request, int status,
                                        const Fail& fail) {
    HttpResponse response;
    response.status = status;
    response.content_length = announced_length(req);
    // Grows with what arrives; the announced length is never trusted for sizing.
    std::vector<char> buffer(kReadChunk);
    std::size_t total = 0;
    while (true) {
      DWORD got = 0;
      if (!WinHttpReadData(req, buffer.data(), kReadChunk, &got)) {
        response.body_error = fail(winhttp_error_text(GetLastError()));
        break;
      }
      if (got == 0) break;
      // Written as a subtraction so the sum cannot overflow: with a limit of 100 and 80 bytes
      // read, 30 more (more than 20) fail, and `total` never exceeds the limit.
      if (got > request.max_body_bytes - total) {
        response.body_error = fail("response body is larger than the limit of " +
                                   std::to_string(request.max_body_bytes) + " bytes");
        break;
      }
      total += got;
      const std::string_view piece(buffer.data(), got);
      // With on_body set, chunks are streamed to it and response.body stays empty.
      if (request.on_body) {
        if (auto s = request.on_body(piece); !s) return std::move(s).error();
      } else {
        response.body.append(piece);
      }
      // Progress is reported after each chunk, with the announced length when one was given.
      if (request.on_chunk) request.on_chunk(got, response.content_length);
    }
    // A body shorter or longer than its Content-Length is reported only when no other body error
    // came first.
    if (!response.body_error && response.content_length && total != *response.content_length) {
      response.body_error = fail("the body ended after " + std::to_string(total) + " of " +
                                 std::to_string(*response.content_length) + " announced bytes");
    }
    return response;
  }

  HttpClientOptions options_;
};

}  // namespace

// The options are copied into the client, which then loads the CA file and opens a new session on
// each call to get.
std::unique_ptr<HttpClient> make_http_client(const HttpClientOptions& options) {
  return std::make_unique<WinHttpClient>(options);
}

}  // namespace veluna
