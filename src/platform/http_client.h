// HTTPS GET for the updater. Server certificates and host names are always
// verified; tests may add their own CA for one client, never turn checks off.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace veluna {

struct HttpClientOptions {
  std::string user_agent;
  // A PEM bundle that replaces the system's trust store for this client (tests).
  std::optional<std::string> ca_file;
  // A stalled peer ends the request instead of holding its thread for ever.
  long connect_timeout_seconds = 30;
  long low_speed_bytes_per_second = 1;
  long low_speed_seconds = 60;
};

struct HttpRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  // Bodies beyond this size end the request with an error.
  std::size_t max_body_bytes = 4 * 1024 * 1024;
  // Called for every piece of the body: its length and the announced Content-Length.
  std::function<void(std::size_t, std::optional<std::uint64_t>)> on_chunk;
  // When set, the body goes here piece by piece instead of into HttpResponse::body;
  // an error it returns ends the request with that error.
  std::function<Status(std::string_view)> on_body;
};

struct HttpResponse {
  int status = 0;
  std::string body;
  std::optional<std::uint64_t> content_length;
  // Set when the status arrived but the body could not be read whole.
  std::optional<Error> body_error;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // A transport failure before any status arrived is the error value.
  [[nodiscard]] virtual Result<HttpResponse> get(const HttpRequest& request) = 0;
};

using HttpClientFactory = std::function<std::unique_ptr<HttpClient>(const HttpClientOptions&)>;

// This system's client (libcurl, WinHTTP): redirects followed to https only.
std::unique_ptr<HttpClient> make_http_client(const HttpClientOptions& options);

}  // namespace veluna
