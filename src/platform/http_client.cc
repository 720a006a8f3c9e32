/*
 * Performs one HTTP GET through libcurl's easy interface. get keeps a handle, a header list and a
 * Transfer record on its own stack and points the write callback at that record. write_body and
 * take_body count, limit and route each body piece, and on failure they only record the reason.
 * After curl_easy_perform returns, get reads the status and the announced length, frees the curl
 * objects, and picks the error text from the recorded reason. With no status or a 3xx status the
 * failure is the error value; otherwise it becomes the response's body_error.
 */
#include "platform/http_client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <new>

namespace veluna {
namespace {

// libcurl's global setup runs once per process, whichever thread first creates a client.
void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// State shared between get and the write callback. The flags hold why the callback refused,
// because the callback cannot throw and get builds the text afterwards.
struct Transfer {
  const HttpRequest* request = nullptr;
  CURL* curl = nullptr;
  HttpResponse response;
  std::size_t received = 0;
  bool too_large = false;
  bool out_of_memory = false;
  bool receiver_threw = false;
  std::optional<Error> sink_error;  // what on_body or on_chunk ended the transfer with
};

// Gives nothing when the query fails or the length is negative, as it is when none is known.
std::optional<std::uint64_t> announced_length(CURL* curl) {
  curl_off_t length = -1;
  if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK ||
      length < 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(length);
}

size_t take_body(char* data, size_t n, Transfer& t) {
  const HttpRequest& req = *t.request;
  // Written as a subtraction so the sum cannot overflow; received never exceeds the limit, so the
  // difference cannot wrap. With limit 4194304, received 4194000 and n 500, 500 > 304 refuses the
  // piece.
  if (n > req.max_body_bytes - t.received) {
    t.too_large = true;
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
  if (req.on_chunk) req.on_chunk(n, announced_length(t.curl));
  return n;
}

// Called from libcurl's C code: nothing may unwind through it. A failure, running out
// of memory above all, ends the transfer and is reported when curl returns.
size_t write_body(char* data, size_t size, size_t count, void* user) noexcept {
  auto* t = static_cast<Transfer*>(user);
  try {
    // size * count is the piece's byte length; any other return makes libcurl end the transfer
    // with a write error.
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
  explicit CurlClient(HttpClientOptions options) : options_(std::move(options)) {
    global_init_once();
  }

  Result<HttpResponse> get(const HttpRequest& request) override {
    // Owned here, so that nothing leaks when an allocation of ours fails.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
    if (!handle) return Error{"failed to create the HTTP client"};
    CURL* curl = handle.get();
    Transfer t;
    t.request = &request;
    t.curl = curl;
    char error_buffer[CURL_ERROR_SIZE] = {0};
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(nullptr,
                                                                            curl_slist_free_all);
    for (const auto& [name, value] : request.headers) {
      curl_slist* longer = curl_slist_append(header_list.get(), (name + ": " + value).c_str());
      if (longer == nullptr) return Error{"failed to create the HTTP client"};
      // The owner keeps the old head until an append succeeds, then takes the returned head, which
      // carries the earlier entries.
      header_list.release();
      header_list.reset(longer);
    }
    curl_slist* headers = header_list.get();

    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, options_.user_agent.c_str());
    // Only http and https are fetched, and redirects may lead to https only, at most 10 of them.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https,http");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (options_.ca_file) curl_easy_setopt(curl, CURLOPT_CAINFO, options_.ca_file->c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, options_.connect_timeout_seconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, options_.low_speed_bytes_per_second);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, options_.low_speed_seconds);
    // libcurl uses no signals for its timeouts, which a program with several threads needs.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);

    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    // Read before the handle is freed; the status stays 0 when no response arrived.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    t.response.status = static_cast<int>(status);
    t.response.content_length = announced_length(curl);
    // The handle goes first, before the header list it points to.
    handle.reset();
    header_list.reset();

    if (code != CURLE_OK) {
      std::string text;
      // A sink error counts only together with CURLE_WRITE_ERROR, the code libcurl gives when the
      // callback refused a piece.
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
        std::string().swap(t.response.body);  // what was collected goes first
        text = "out of memory while receiving the response body";
      } else if (t.receiver_threw && code == CURLE_WRITE_ERROR) {
        text = "the response body could not be handled";
      } else {
        text = curl_easy_strerror(code);
        if (error_buffer[0] != '\0') text += std::string(": ") + error_buffer;
      }
      text = "error sending request for url (" + request.url + "): " + text;
      // No status, or a redirect that was not followed: the request itself failed.
      if (status == 0 || (status >= 300 && status < 400)) return Error{text};
      t.response.body_error = Error{text};
    }
    return std::move(t.response);
  }

 private:
  HttpClientOptions options_;
};

}  // namespace

// Each call gives a new client, while libcurl's global setup still runs only once.
std::unique_ptr<HttpClient> make_http_client(const HttpClientOptions& options) {
  return std::make_unique<CurlClient>(options);
}

}  // namespace veluna
