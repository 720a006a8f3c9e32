// The updater: prepared from the update section, it queries the release
// document of each endpoint, offers a strictly newer version, and downloads,
// verifies and installs the offered package.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "base/semver.h"
#include "platform/http_client.h"
#include "platform/installer.h"
#include "updates/update_settings.h"

namespace veluna {

// The updater's product token and version, sent as the user agent.
inline constexpr const char* UPDATER_USER_AGENT = "veluna-updater/1.0";

inline HttpClientOptions default_http_options() {
  HttpClientOptions o;
  o.user_agent = UPDATER_USER_AGENT;
  return o;
}

// What the updater reaches outside itself. The defaults are the real ones;
// tests replace single members.
struct UpdaterEnvironment {
  HttpClientFactory make_client = make_http_client;
  HttpClientOptions http = default_http_options();
  std::function<Status(const InstallerLaunch&)> launch = launch_installer;
  // Ends the process with exit code 0 once the installer runs.
  std::function<void()> exit_process;
  // Where the update folder is made; the user's temporary folder when unset.
  std::optional<std::filesystem::path> temp_root;
  std::size_t max_feed_bytes = 4 * 1024 * 1024;
  std::size_t max_package_bytes = 512 * 1024 * 1024;
};

struct Updater {
  UpdaterSettings settings;
  Version current_version;
  std::string product_name;
  std::vector<std::string> args;  // the program's own arguments, without the program path
  std::function<void()> before_exit;
  std::filesystem::path extract_path;
  UpdaterEnvironment env;
};

struct UpdateOffer {
  std::string version;          // canonical text of the offered version
  std::string current_version;  // the running version
  std::optional<std::string> notes;
  std::optional<std::string> date;
  std::string download_url;
  std::string signature;
  nlohmann::json raw_json;  // the release document as received
  Updater updater;          // settings, product name, arguments and hook for installing
};

// `process_args` is the whole command line; its first item, the program path, is dropped.
[[nodiscard]] Result<Updater> updater_prepare(const nlohmann::json& section, const Version& running_version,
                                              std::string product_name, const std::vector<std::string>& process_args,
                                              std::function<void()> before_exit);

// An offer, nothing when no newer version is offered, or the error.
[[nodiscard]] Result<std::optional<UpdateOffer>> updater_query_feed(const Updater& updater);

using DownloadChunkCallback = std::function<void(std::size_t chunk, std::optional<std::uint64_t> content_length)>;
using DownloadFinishedCallback = std::function<void()>;

// Downloads, verifies and installs. When the installer has started the process
// ends with exit code 0, so this returns only with the error, whose text is
// the display text.
[[nodiscard]] Error updater_fetch_and_install(const UpdateOffer& offer, DownloadChunkCallback on_chunk = {},
                                              DownloadFinishedCallback on_download_finished = {});

}  // namespace veluna
