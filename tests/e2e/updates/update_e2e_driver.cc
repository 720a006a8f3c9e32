// Runs the updater once against a live server, as the update task would:
// prepare, query, then download, verify and install. The server and the test
// CA come from the environment; the program's own arguments are forwarded to
// the installer like the real program's.
//   VELUNA_E2E_ENDPOINT  the release-document URL
//   VELUNA_E2E_CA        PEM file of the CA to trust (the test CA)
//   VELUNA_E2E_CURRENT   running version (default 0.4.1)
//   VELUNA_E2E_MODE      "query" to stop after the query
// Prints one line: PREPARE-ERROR / QUERY-ERROR / NONE / OFFER, then
// BEFORE-EXIT or INSTALL-ERROR. Exit codes: 0 handed over or query done,
// 2 prepare failed, 3 query failed, 4 install failed.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/semver.h"
#include "updates/updater.h"
#include "veluna/deployment.h"

namespace {

std::string env_or(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v ? v : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace veluna;
  const std::vector<std::string> args(argv, argv + argc);
  const nlohmann::json section = {{"endpoints", {env_or("VELUNA_E2E_ENDPOINT", "")}},
                                  {"pubkey", std::string(UPDATER_PUBKEY)},
                                  {"windows", {{"installMode", "passive"}}}};
  auto current = parse_version(env_or("VELUNA_E2E_CURRENT", "0.4.1"));
  if (!current) {
    std::printf("BAD-VERSION: %s\n", current.error().text.c_str());
    return 1;
  }
  auto updater = updater_prepare(section, *current, "VELUNA", args, [] { std::printf("BEFORE-EXIT\n"); });
  if (!updater) {
    std::printf("PREPARE-ERROR: %s\n", updater.error().text.c_str());
    return 2;
  }
  if (const char* ca = std::getenv("VELUNA_E2E_CA")) updater->env.http.ca_file = ca;

  auto offer = updater_query_feed(*updater);
  if (!offer) {
    std::printf("QUERY-ERROR: %s\n", offer.error().text.c_str());
    return 3;
  }
  if (!offer->has_value()) {
    std::printf("NONE\n");
    return 0;
  }
  std::printf("OFFER %s %s\n", (*offer)->version.c_str(), (*offer)->current_version.c_str());
  if (env_or("VELUNA_E2E_MODE", "") == "query") return 0;
  std::fflush(stdout);

  const Error e = updater_fetch_and_install(**offer);
  std::printf("INSTALL-ERROR: %s\n", e.text.c_str());
  return 4;
}
