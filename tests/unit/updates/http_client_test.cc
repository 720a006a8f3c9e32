/*
 * Tests the HTTP client's body handling against a local server. A body is streamed through on_body
 * in several pieces, with on_chunk called once per piece and the size cap still applied. A
 * receiver error ends the request with that same text, and std::bad_alloc thrown from either
 * callback becomes a body error. In every case get itself returns ok, and the body failure is
 * reported in body_error.
 */
#include <gtest/gtest.h>

#include <new>

#include "local_http_server.h"
#include "platform/http_client.h"

namespace veluna {
namespace {

using veluna::testing::LocalHttpServer;

// Fills the body with a repeating 23-letter pattern, so pieces that were lost, repeated or
// reordered would not equal the original.
std::string body_of(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 23);
  return s;
}

TEST(HttpClientBody, StreamedPieceByPieceWithinTheCap) {
  // The body must be large enough to arrive in more than one piece, which the pieces check below
  // requires.
  const std::string body = body_of(300 * 1024);
  LocalHttpServer server(body);
  auto client = make_http_client(HttpClientOptions{});
  HttpRequest request;
  request.url = server.url("/p");
  request.max_body_bytes = body.size();
  std::string streamed;
  int pieces = 0, chunks = 0;
  request.on_body = [&](std::string_view bytes) -> Status {
    streamed.append(bytes);
    ++pieces;
    return {};
  };
  // Every chunk callback must see the full body size as the expected total.
  request.on_chunk = [&](std::size_t, std::optional<std::uint64_t> total) {
    ++chunks;
    EXPECT_EQ(total, body.size());
  };
  auto r = client->get(request);
  ASSERT_TRUE(r.ok()) << r.error().text;
  EXPECT_EQ(r->status, 200);
  EXPECT_FALSE(r->body_error);
  // With on_body set, the client keeps nothing in r->body, so the whole body must come back
  // through the callback.
  EXPECT_TRUE(r->body.empty());
  EXPECT_EQ(streamed, body);
  EXPECT_GT(pieces, 1);
  EXPECT_EQ(chunks, pieces);

  // One byte less allowed: the cap holds for streamed bodies too.
  request.max_body_bytes = body.size() - 1;
  r = client->get(request);
  ASSERT_TRUE(r.ok());
  // Going over the cap is reported in body_error, while the request's Result itself stays ok.
  ASSERT_TRUE(r->body_error);
  EXPECT_NE(r->body_error->text.find("larger than the limit"), std::string::npos);
}

TEST(HttpClientBody, ReceiverErrorEndsTheRequestWithThatError) {
  LocalHttpServer server(body_of(200 * 1024));
  auto client = make_http_client(HttpClientOptions{});
  HttpRequest request;
  request.url = server.url("/p");
  int pieces = 0;
  request.on_body = [&](std::string_view) -> Status {
    ++pieces;
    // Failing on the first piece, together with the pieces count of 1 below, shows the client
    // stops calling the receiver after an error.
    return Error{"No space left on device (os error 28)"};
  };
  auto r = client->get(request);
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(r->body_error);
  EXPECT_EQ(r->body_error->text, "No space left on device (os error 28)");
  EXPECT_EQ(pieces, 1);
}

// Memory running out in a receiver must not unwind through libcurl's C code: the
// request ends with an error value instead.
TEST(HttpClientBody, OutOfMemoryInACallbackIsAnError) {
  LocalHttpServer server(body_of(200 * 1024));
  auto client = make_http_client(HttpClientOptions{});
  struct Case {
    const char* name;
    bool streamed;
  } cases[] = {{"on_body", true}, {"on_chunk", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest request;
    request.url = server.url("/p");
    // Each case sets only one of the two callbacks, so a failure can be traced to that callback
    // alone.
    if (c.streamed) {
      request.on_body = [](std::string_view) -> Status { throw std::bad_alloc(); };
    } else {
      request.on_chunk = [](std::size_t, std::optional<std::uint64_t>) { throw std::bad_alloc(); };
    }
    std::optional<Result<HttpResponse>> r;
    // The exception must not escape get. Wrapping the call in emplace lets the test inspect the
    // result after EXPECT_NO_THROW.
    EXPECT_NO_THROW(r.emplace(client->get(request)));
    ASSERT_TRUE(r && r->ok());
    ASSERT_TRUE((*r)->body_error);
    // The error text includes the request URL, followed by the out-of-memory reason.
    EXPECT_EQ((*r)->body_error->text, "error sending request for url (" + request.url +
                                          "): out of memory while receiving the response body");
  }
}

}  // namespace
}  // namespace veluna
