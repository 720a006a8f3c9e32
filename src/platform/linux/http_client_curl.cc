/*
 * Performs HTTP GET requests through libcurl, loaded from a shared library on first use. curl()
 * binds the functions and starts the library once, keeping a failure as the lasting answer. Each
 * get builds its own easy handle and header list and streams the body through write_body into a
 * stack Transfer. take_body enforces the size limit and either forwards chunks to on_body or
 * collects them in the response. After the transfer, a failure with no status or a redirect status
 * becomes an Error. A failure after a real status becomes a response carrying body_error.
 */
#include "platform/http_client.h"

#include <curl/curl.h>

#include <memory>
#include <new>

#include "platform/shared_library.h"

namespace veluna {
namespace {

// libcurl's functions, taken from the library when the first request is made.
struct Curl {
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_perform) easy_perform = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
};

// A single missing symbol or a failed global init makes the whole load fail.
Result<Curl> load_curl() {
  auto lib = SharedLibrary::open(VELUNA_CURL_SONAME);
  if (!lib) return std::move(lib).error();
  Curl c;
  for (Status st :
       {lib->bind(c.global_init, "curl_global_init"), lib->bind(c.easy_init, "curl_easy_init"),
        lib->bind(c.easy_setopt, "curl_easy_setopt"),
        lib->bind(c.easy_perform, "curl_easy_perform"),
        lib->bind(c.easy_getinfo, "curl_easy_getinfo"),
        lib->bind(c.easy_cleanup, "curl_easy_cleanup"),
        lib->bind(c.easy_strerror, "curl_easy_strerror"),
        lib->bind(c.slist_append, "curl_slist_append"),
        lib->bind(c.slist_free_all, "curl_slist_free_all")}) {
    if (!st) return std::move(st).error();
  }
  if (const CURLcode code = c.global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
    return Error{std::string("cannot start libcurl: ") + c.easy_strerror(code)};
  }
  return c;
}

// Loaded once (the statics' initialisation is serialised); a failure stays the answer.
const Result<Curl>& curl() {
  static const Result<Curl> loaded = load_curl();
  return loaded;
}

struct Transfer {
  const Curl* api = nullptr;
  const HttpRequest* request = nullptr;
  CURL* curl = nullptr;
  HttpResponse response;
  std::size_t received = 0;
  bool too_large = false;
  bool out_of_memory = false;
  bool receiver_threw = false;
  std::optional<Error> sink_error;  // what on_body or on_chunk ended the transfer with
};

// curl reports -1 when the length is unknown; every negative value maps to nothing.
std::optional<std::uint64_t> announced_length(const Curl& api, CURL* curl) {
  curl_off_t length = -1;
  if (api.easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK ||
      length < 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(length);
}

size_t take_body(char* data, size_t n, Transfer& t) {
  const HttpRequest& req = *t.request;
  // Compared as n against the remaining room, which cannot overflow while received stays at or
  // below the limit. For example, with a limit of 100, received 90 and n 20, 20 > 10 marks the
  // body as too large.
  if (n > req.max_body_bytes - t.received) {
    t.too_large = true;
    // Returning less than n makes curl_easy_perform fail with CURLE_WRITE_ERROR, which get maps
    // back to the flag.
    return 0;  // aborts the transfer
  }
  t.received += n;
  if (req.on_body) {
    if (Status st = req.on_body(std::string_view(data, n)); !st) {
      t.sink_error = std::move(st).error();
      return 0;
    }
  } else {
    // Grows with what arrives; the announced length is never trusted for sizing.
    t.response.body.append(data, n);
  }
  // Runs after each accepted chunk with the chunk size and the announced total, or nothing if the
  // total is unknown.
  if (req.on_chunk) req.on_chunk(n, announced_length(*t.api, t.curl));
  return n;
}

// Called from libcurl's C code: nothing may unwind through it. A failure, running out
// of memory above all, ends the transfer and is reported when curl returns.
size_t write_body(char* data, size_t size, size_t count, void* user) noexcept {
  auto* t = static_cast<Transfer*>(user);
  try {
    return take_body(data, size * count, *t);
  } catch (const std::bad_alloc&) {
    t->out_of_memory = true;
  } catch (...) {
    t->receiver_threw = true;  // told when curl returns: no allocation here
  }
  return 0;
}

class CurlClient final : public HttpClient {
 public:
  explicit CurlClient(HttpClientOptions options) : options_(std::move(options)) {}

  Result<HttpResponse> get(const HttpRequest& request) override {
    const auto& loaded = curl();
    if (!loaded)
      return Error{"error sending request for url (" + request.url + "): " + loaded.error().text};
    const Curl& api = *loaded;
    // Owned here, so that nothing leaks when an allocation of ours fails.
    std::unique_ptr<CURL, decltype(api.easy_cleanup)> handle(api.easy_init(), api.easy_cleanup);
    if (!handle) return Error{"failed to create the HTTP client"};
    CURL* curl = handle.get();
    Transfer t;
    t.api = &api;
    t.request = &request;
    t.curl = curl;
    // Zeroed so an empty buffer can be told apart from one curl filled with details.
    char error_buffer[CURL_ERROR_SIZE] = {0};
    std::unique_ptr<curl_slist, decltype(api.slist_free_all)> header_list(nullptr,
                                                                          api.slist_free_all);
    for (const auto& [name, value] : request.headers) {
      // On success curl returns the list extended, with the old nodes inside it. The old pointer
      // is therefore released, not freed, before taking the new head. On failure the old list
      // stays owned and is freed on return.
      curl_slist* longer = api.slist_append(header_list.get(), (name + ": " + value).c_str());
      if (longer == nullptr) return Error{"failed to create the HTTP client"};
      header_list.release();
      header_list.reset(longer);
    }
    curl_slist* headers = header_list.get();

    api.easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    api.easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
    api.easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    api.easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    api.easy_setopt(curl, CURLOPT_USERAGENT, options_.user_agent.c_str());
    // Requests may use http or https, but redirects are followed only to https, at most 10 times.
    api.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https,http");
    api.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    api.easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    api.easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    api.easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    api.easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (options_.ca_file) api.easy_setopt(curl, CURLOPT_CAINFO, options_.ca_file->c_str());
    api.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, options_.connect_timeout_seconds);
    api.easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, options_.low_speed_bytes_per_second);
    api.easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, options_.low_speed_seconds);
    // Keeps curl from using signals for its timeouts, which libcurl requires when several threads
    // use it.
    api.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    api.easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
    api.easy_setopt(curl, CURLOPT_WRITEDATA, &t);

    const CURLcode code = api.easy_perform(curl);
    long status = 0;
    // Stays 0 when no response status arrived.
    api.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    t.response.status = static_cast<int>(status);
    t.response.content_length = announced_length(api, curl);
    // Freed before the error text is built; error_buffer is a local array and stays readable.
    handle.reset();
    header_list.reset();

    if (code != CURLE_OK) {
      std::string text;
      // An on_body failure is returned as the receiver's own error instead of curl's generic write
      // error.
      if (t.sink_error && code == CURLE_WRITE_ERROR) {
        // The receiver's own error, as it gave it.
        if (status == 0 || (status >= 300 && status < 400)) return std::move(*t.sink_error);
        t.response.body_error = std::move(t.sink_error);
        return std::move(t.response);
      }
      if (t.too_large) {
        text = "response body is larger than the limit of " +
               std::to_string(request.max_body_bytes) + " bytes";
      } else if (t.out_of_memory && code == CURLE_WRITE_ERROR) {
        // The partial body is freed before more strings are allocated for the message.
        std::string().swap(t.response.body);  // what was collected goes first
        text = "out of memory while receiving the response body";
      } else if (t.receiver_threw && code == CURLE_WRITE_ERROR) {
        text = "the response body could not be handled";
      } else {
        text = api.easy_strerror(code);
        if (error_buffer[0] != '\0') text += std::string(": ") + error_buffer;
      }
      text = "error sending request for url (" + request.url + "): " + text;
      // No status, or a redirect that was not followed: the request itself failed.
      if (status == 0 || (status >= 300 && status < 400)) return Error{text};
      // For example, a 200 response whose body was cut off returns with status and headers intact
      // and the error in body_error.
      t.response.body_error = Error{text};
    }
    return std::move(t.response);
  }

 private:
  HttpClientOptions options_;
};

}  // namespace

// Each call makes an independent client; the library itself is loaded only once, on the first
// request of any client.
std::unique_ptr<HttpClient> make_http_client(const HttpClientOptions& options) {
  return std::make_unique<CurlClient>(options);
}

}  // namespace veluna
