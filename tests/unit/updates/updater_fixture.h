// The updater against a scripted network, the installer start and the process end
// recorded: shared by the portable updater tests and the Linux ones with the real client.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include "test_support.h"
#include "updates/updater.h"

namespace veluna {
namespace {

namespace fs = std::filesystem;
using namespace veluna::testing;
using json = nlohmann::json;

// One scripted answer per request: a transport error, or a status with a body.
struct Scripted {
  // When set, get returns this text as its error, and the status and body are not used.
  std::optional<std::string> transport_error;
  int status = 200;
  std::string body;
  // Reported after the whole body has been delivered, unless on_body already failed; a body of "{"
  // with this set looks like a connection that broke off.
  std::optional<std::string> body_error;
};

// Shared through shared_ptr by the test and every FakeClient it makes. Answers are used in order
// across all clients, each request is recorded, and clients counts make_client calls.
struct Script {
  std::deque<Scripted> answers;
  std::vector<HttpRequest> requests;
  int clients = 0;
};

class FakeClient final : public HttpClient {
 public:
  explicit FakeClient(std::shared_ptr<Script> s) : s_(std::move(s)) {}
  Result<HttpResponse> get(const HttpRequest& request) override {
    s_->requests.push_back(request);
    // Running out of answers gives an error, so a test that asks for more than it scripted fails
    // visibly.
    if (s_->answers.empty()) return Error{"no scripted answer"};
    Scripted a = s_->answers.front();
    s_->answers.pop_front();
    if (a.transport_error) return Error{*a.transport_error};
    HttpResponse r;
    r.status = a.status;
    r.content_length = a.body.size();
    // Without on_body the whole body goes into r.body and on_chunk is called once with the full
    // size; with on_body, r.body stays empty and the body is streamed instead.
    if (!request.on_body) {
      r.body = a.body;
      if (request.on_chunk) request.on_chunk(a.body.size(), a.body.size());
    }
    // Streamed in small pieces, so that nothing relies on one piece holding it all.
    const std::string_view body = a.body;
    // Pieces of 3 bytes: a 7-byte body arrives as 3, 3 and 1. on_chunk follows each accepted
    // piece, with the full body size as the total.
    for (std::size_t at = 0; request.on_body && at < body.size(); at += 3) {
      const auto piece = body.substr(at, 3);
      // A failing on_body stops the stream, and its error becomes the response's body_error.
      if (Status st = request.on_body(piece); !st) {
        r.body_error = st.error();
        break;
      }
      if (request.on_chunk) request.on_chunk(piece.size(), a.body.size());
    }
    // A scripted body_error applies only if on_body did not fail first.
    if (a.body_error && !r.body_error) r.body_error = Error{*a.body_error};
    return r;
  }

 private:
  std::shared_ptr<Script> s_;
};

Updater make_updater(std::shared_ptr<Script> script, int endpoints, const char* running = "0.4.1") {
  json section = {{"pubkey", test_pubkey_b64()}, {"windows", {{"installMode", "passive"}}}};
  section["endpoints"] = json::array();
  for (int i = 0; i < endpoints; ++i)
    section["endpoints"].push_back("https://h" + std::to_string(i) + "/latest.json");
  auto version = parse_version(running);
  EXPECT_TRUE(version.ok());
  auto u = updater_prepare(section, *version, "VELUNA", {"/opt/veluna/veluna", "--profile", "a b"},
                           nullptr);
  EXPECT_TRUE(u.ok()) << u.error().text;
  Updater out = std::move(u).value();
  // Every client made checks the user agent and is counted, so a test can tell how many clients a
  // query created.
  out.env.make_client = [script](const HttpClientOptions& o) {
    EXPECT_EQ(o.user_agent, UPDATER_USER_AGENT);
    ++script->clients;
    return std::make_unique<FakeClient>(script);
  };
  // Any exit that a test has not replaced with its own fake fails that test.
  out.env.exit_process = [] { FAIL() << "exit without a fake"; };
  return out;
}

// Not every file that includes this header uses these helpers.
[[maybe_unused]] Scripted transport(const char* e) {
  return Scripted{std::string(e), 0, "", std::nullopt};
}
[[maybe_unused]] Scripted status(int code, std::string body = "") {
  return Scripted{std::nullopt, code, std::move(body), std::nullopt};
}

// The updater with one scripted download, a temporary root per test, and launch and exit recorded
// as events instead of run.
class Install : public ::testing::Test {
 protected:
  void SetUp() override { root_ = make_temp_dir("install"); }
  void TearDown() override { fs::remove_all(root_); }

  // Each call replaces script_, with a single answer carrying the package as its body. temp_root
  // is set to root_, so everything the updater writes lands where left_in_root can see it.
  UpdateOffer offer_for(const std::string& package, const std::string& signature_b64,
                        int status_code = 200) {
    script_ = std::make_shared<Script>();
    script_->answers = {status(status_code, package)};
    UpdateOffer o;
    o.version = "0.4.2";
    o.current_version = "0.4.1";
    o.download_url = "https://h/VELUNA-0.4.2.exe";
    o.signature = signature_b64;
    o.updater = make_updater(script_, 1);
    o.updater.env.temp_root = root_;
    o.updater.before_exit = [this] { events_.push_back("before-exit"); };
    o.updater.env.launch = [this](const InstallerLaunch& l) -> Status {
      events_.push_back("launch");
      launched_ = l;
      // Checks that the installer file already exists when the launch is made.
      EXPECT_TRUE(fs::exists(l.command)) << "the installer is on disk when started";
      // Setting launch_error_ makes the launch fail with that text, after the "launch" event has
      // been recorded.
      if (launch_error_) return Error{*launch_error_};
      return {};
    };
    o.updater.env.exit_process = [this] { events_.push_back("exit"); };
    return o;
  }

  // Lists root_ recursively; an empty result means the updater removed everything it wrote there.
  std::vector<fs::path> left_in_root() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(root_)) out.push_back(e.path());
    return out;
  }

  fs::path root_;
  std::shared_ptr<Script> script_;
  std::vector<std::string> events_;
  std::optional<InstallerLaunch> launched_;
  std::optional<std::string> launch_error_;
};

}  // namespace
}  // namespace veluna
