// The release document, the request URL of an endpoint, and the offer rule.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "base/semver.h"
#include "base/url.h"

namespace veluna {

inline constexpr std::string_view UPDATE_TARGET = "windows";
inline constexpr std::string_view UPDATE_ARCH = "x86_64";
// Fixed when the program is packaged.
inline constexpr std::string_view UPDATE_INSTALLER_KIND = "nsis";

struct UpdatePlatformEntry {
  Url url;
  std::string signature;
};

struct UpdateFeedDocument {
  Version version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::optional<std::map<std::string, UpdatePlatformEntry>> platforms;
  std::optional<Url> url;
  std::optional<std::string> signature;
};

// A body read as JSON, with the first known field that its object gave twice.
struct FeedJson {
  nlohmann::json value;
  std::optional<std::string> duplicate_field;
};

// Fails only when the body is not JSON.
[[nodiscard]] Result<FeedJson> read_feed_json(std::string_view body);
// Fails when the JSON is not a release document, with the document texts.
[[nodiscard]] Result<UpdateFeedDocument> feed_document_from_json(const FeedJson& feed);
// Both steps.
[[nodiscard]] Result<UpdateFeedDocument> parse_feed_document(std::string_view body);

// Removes every leading "v" and reads the rest as a Semantic Versioning version.
[[nodiscard]] Result<Version> parse_version_lenient(std::string_view text);

// Precedence, then build metadata as the last tie-break: <0, 0 or >0.
int compare_versions_with_build(const Version& a, const Version& b);

// The endpoint's URL text with the address variables replaced.
std::string endpoint_request_url(std::string_view endpoint, const Version& current,
                                 std::string_view target = UPDATE_TARGET, std::string_view arch = UPDATE_ARCH,
                                 std::string_view installer_kind = UPDATE_INSTALLER_KIND);

// Platform keys in the order in which they are tried.
std::vector<std::string> update_platform_keys(std::string_view target = UPDATE_TARGET,
                                              std::string_view arch = UPDATE_ARCH,
                                              std::string_view installer_kind = UPDATE_INSTALLER_KIND);

// RFC 3339 date and time ("2026-01-02T03:04:05Z", "…+09:00", fractions allowed).
bool is_rfc3339_date_time(std::string_view text);

}  // namespace veluna
