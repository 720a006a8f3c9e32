// The updater with the Linux HTTP client against a plain local server: the package cap
// counted as the body arrives, and memory running out inside the client's callbacks.
#include <gtest/gtest.h>

#include "local_http_server.h"
#include "platform/http_client.h"
#include "updater_fixture.h"

namespace veluna {
namespace {

// A suite of its own: GoogleTest takes the fixture of another file for a different class.
class InstallWithClient : public Install {};

TEST_F(InstallWithClient, PackageCapThroughTheRealClient) {
  const std::string pkg = fixture("package.exe");
  // The package cap, counted as the body arrives.
  auto offer = offer_for(pkg, fixture_b64("good.minisig"));
  offer.updater.env.max_package_bytes = pkg.size() - 1;
  offer.updater.env.make_client = make_http_client;
  LocalHttpServer server(pkg);
  offer.download_url = server.url("/VELUNA-0.4.2.exe");
  offer.updater.settings.dangerous_insecure_transport_protocol = true;
  const Error capped = updater_fetch_and_install(offer);
  EXPECT_NE(capped.text.find("larger than the limit of " + std::to_string(pkg.size() - 1)),
            std::string::npos)
      << capped.text;
  EXPECT_TRUE(events_.empty());
  EXPECT_TRUE(left_in_root().empty());
}

// Memory that runs out while the package arrives ends the update with an error that
// the failure notice can show, never with an exception through libcurl.
TEST_F(InstallWithClient, OutOfMemoryDuringTheDownloadIsAFailure) {
  const std::string pkg = fixture("package.exe");
  LocalHttpServer server(pkg);
  auto offer = offer_for(pkg, fixture_b64("good.minisig"));
  offer.updater.env.make_client = make_http_client;
  offer.download_url = server.url("/VELUNA-0.4.2.exe");
  offer.updater.settings.dangerous_insecure_transport_protocol = true;
  std::optional<Error> e;
  EXPECT_NO_THROW(
      e = updater_fetch_and_install(
          offer, [](std::size_t, std::optional<std::uint64_t>) { throw std::bad_alloc(); }));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->text, "error sending request for url (" + offer.download_url +
                         "): out of memory while receiving the response body");
  EXPECT_EQ(server.requests(), 1);
  EXPECT_TRUE(events_.empty());
  EXPECT_TRUE(left_in_root().empty());

  // Anywhere else on the way: the same, with the short text.
  offer.updater.env.make_client = [](const HttpClientOptions&) -> std::unique_ptr<HttpClient> {
    throw std::bad_alloc();
  };
  EXPECT_NO_THROW(e = updater_fetch_and_install(offer));
  EXPECT_EQ(e->text, "out of memory");
  EXPECT_TRUE(left_in_root().empty());
}

}  // namespace
}  // namespace veluna
