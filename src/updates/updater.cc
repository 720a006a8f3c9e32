/*
 * Builds the Updater from the configuration, asks the release feed for an offer, then downloads,
 * verifies and launches the installer. updater_prepare comes first. updater_query_feed walks the
 * endpoints until one gives a valid document and turns it into an UpdateOffer that carries the
 * Updater. updater_fetch_and_install streams the package through PackageSink into the minisign
 * check and a staged file, and names that file only after the signature and its version hold. It
 * then hands over to the installer and ends the process. Network access, launching and exiting all
 * go through members of the Updater's env.
 */
#include "updates/updater.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>

#include "base/http_reason.h"
#include "base/url.h"
#include "platform/os_error.h"
#include "platform/staged_file.h"
#include "updates/installer_params.h"
#include "updates/minisign_verify.h"
#include "updates/update_feed.h"
#include "updates/update_package.h"
#include "updates/zip_extract.h"

namespace veluna {
namespace {

namespace fs = std::filesystem;

void exit_after_hand_over() {
  // Straight out, from a worker thread: no static destructors, no exit events.
  std::fflush(nullptr);
  // _Exit(0) ends the process with success and runs no atexit handlers or static destructors, so
  // the fflush above is the only flush of buffered output.
  std::_Exit(0);
}

// Removes the update folder unless released.
class FolderGuard {
 public:
  // An empty path means there is nothing to remove.
  explicit FolderGuard(fs::path folder) : folder_(std::move(folder)) {}
  ~FolderGuard() {
    if (!folder_.empty()) {
      std::error_code ec;
      // Errors while removing are dropped, so the destructor does not throw.
      fs::remove_all(folder_, ec);
    }
  }
  // Clearing the path disarms the destructor.
  void release() { folder_.clear(); }
  FolderGuard(const FolderGuard&) = delete;
  FolderGuard& operator=(const FolderGuard&) = delete;

 private:
  fs::path folder_;
};

std::optional<std::string> environment_value(const char* name) {
  const char* v = std::getenv(name);
  // An unset variable gives nullopt, which differs from a variable set to an empty value.
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

}  // namespace

Result<Updater> updater_prepare(const nlohmann::json& section, const Version& running_version,
                                std::string product_name,
                                const std::vector<std::string>& process_args,
                                std::function<void()> before_exit) {
  auto settings = parse_updater_settings(section);
  if (!settings) return std::move(settings).error();
  // An empty endpoint list is refused here; parse_updater_settings accepts it.
  if (settings->endpoints.empty()) return Error{"Updater does not have any endpoints set."};
  auto exe = current_executable_path();
  if (!exe) return std::move(exe).error();
  // The executable's folder becomes extract_path, and without a parent there is no folder to use.
  if (!exe->has_parent_path()) return Error{"Failed to determine updater package extract path."};

  Updater u;
  u.settings = std::move(settings).value();
  u.current_version = running_version;
  u.product_name = std::move(product_name);
  // Drops the first process argument and keeps the rest for the installer launch; with one
  // argument or none, args stays empty.
  if (process_args.size() > 1) u.args.assign(process_args.begin() + 1, process_args.end());
  u.before_exit = std::move(before_exit);
  u.extract_path = exe->parent_path();
  u.env.exit_process = exit_after_hand_over;
  return u;
}

Result<std::optional<UpdateOffer>> updater_query_feed(const Updater& updater) {
  std::optional<Error> remembered;
  std::optional<UpdateFeedDocument> document;
  nlohmann::json raw;
  for (const Url& endpoint : updater.settings.endpoints) {
    // The endpoint text has its address variables filled with the running version and the build's
    // target, arch and installer kind, and is then parsed again; a result that does not parse
    // stops the whole query.
    auto url = parse_url(endpoint_request_url(endpoint.href, updater.current_version));
    if (!url) return std::move(url).error();
    auto client = updater.env.make_client(updater.env.http);
    HttpRequest request;
    request.url = url->href;
    request.headers = {{"Accept", "application/json"}};
    request.max_body_bytes = updater.env.max_feed_bytes;
    auto response = client->get(request);
    if (!response) {
      // A transport failure is remembered and the next endpoint is tried, so only the latest
      // remembered error is kept.
      remembered = std::move(response).error();
      continue;
    }
    // A status outside 2xx moves on without touching remembered, so an error from an earlier
    // endpoint is still reported if nothing later succeeds.
    if (response->status < 200 || response->status > 299) continue;
    // A 204 means nothing is offered: the query ends with no offer and asks no further endpoints.
    if (response->status == 204) return std::optional<UpdateOffer>{};
    if (response->body_error) return *response->body_error;
    auto json = read_feed_json(response->body);
    // A body that is not JSON ends the query at once, while a JSON body that is not a release
    // document falls through to the next endpoint.
    if (!json) return std::move(json).error();
    auto doc = feed_document_from_json(*json);
    if (!doc) {
      remembered = std::move(doc).error();
      continue;
    }
    // A success clears errors left by earlier endpoints, so they cannot hide this document.
    remembered.reset();
    document = std::move(doc).value();
    raw = std::move(json->value);
    break;
  }
  // When no endpoint gave a document, a remembered error wins; when endpoints only gave statuses
  // outside 2xx, the generic message below is used.
  if (remembered) return *remembered;
  if (!document) return Error{"Could not fetch a valid release JSON from the remote"};

  const int order = compare_versions_with_build(document->version, updater.current_version);
  // With downgrades allowed, any different version is offered: feed 1.2.0 against running 1.3.0
  // gives order < 0 and an offer. Otherwise only a strictly newer version is offered, and a
  // version equal in precedence and build metadata is never offered.
  const bool offered = updater.settings.allow_downgrades ? order != 0 : order > 0;
  if (!offered) return std::optional<UpdateOffer>{};

  UpdateOffer offer;
  if (document->platforms) {
    const auto keys = update_platform_keys();
    const UpdatePlatformEntry* entry = nullptr;
    // Keys are tried in the order update_platform_keys gives, and the first key present wins.
    for (const auto& key : keys) {
      if (const auto it = document->platforms->find(key); it != document->platforms->end()) {
        entry = &it->second;
        break;
      }
    }
    if (entry == nullptr) {
      std::string list = "[";
      // Quotes each tried key and joins them as ["a", "b"] for the error text.
      for (std::size_t i = 0; i < keys.size(); ++i) list += (i ? ", \"" : "\"") + keys[i] + "\"";
      list += "]";
      return Error{"None of the fallback platforms `" + list +
                   "` were found in the response `platforms` object"};
    }
    offer.download_url = entry->url.href;
    offer.signature = entry->signature;
  } else {
    offer.download_url = document->url->href;
    offer.signature = *document->signature;
  }
  offer.version = document->version.to_string();
  offer.current_version = updater.current_version.to_string();
  offer.notes = document->notes;
  offer.date = document->pub_date;
  offer.raw_json = std::move(raw);
  // The offer carries the Updater, which the install step reads as offer.updater.
  offer.updater = updater;
  return std::optional<UpdateOffer>{std::move(offer)};
}

namespace {

Result<fs::path> update_temp_root(const Updater& u) {
  // A temp root set in env replaces the system's temporary directory.
  if (u.env.temp_root) return *u.env.temp_root;
  std::error_code ec;
  fs::path root = fs::temp_directory_path(ec);
  if (ec) return Error{os_error_text(ec)};
  return root;
}

// Where the package body goes while it arrives: into the signature check and into a
// staged file that has no name until the signature holds.
class PackageSink {
 public:
  // The verifier is created once from the configured public key and the offer's signature; if that
  // fails, the error is kept and returned by take and by verify.
  PackageSink(const Updater& u, const UpdateOffer& offer)
      : updater_(u), verifier_(MinisignVerifier::create(u.settings.pubkey, offer.signature)) {}

  Status take(std::string_view bytes) {
    if (!verifier_) return verifier_.error();
    // The staged file is opened on the first chunk, so nothing is created when the download fails
    // before any body arrives.
    if (!file_) {
      if (auto st = open_file(); !st) return st;
    }
    // Only the first eight bytes are kept across chunks: chunks of 5 and 10 bytes add 5 and then
    // 3.
    if (leading_.size() < kLeadingBytes) {
      leading_.append(bytes.substr(0, kLeadingBytes - leading_.size()));
    }
    verifier_->update(bytes);
    // Each chunk reaches the verifier before the file, and the write's Status goes back to the
    // client through on_body.
    return file_->write(bytes);
  }

  // After the body: the signed comment when the signature holds.
  Result<std::string> verify() {
    if (!verifier_) return verifier_.error();
    return verifier_->finish();
  }

  const std::string& leading_bytes() const { return leading_; }

  // The staged file, made now for a package without a body.
  Result<StagedFile*> file() {
    // An empty body never called take, so the file is opened here instead.
    if (!file_) {
      if (auto st = open_file(); !st) return std::move(st).error();
    }
    return &*file_;
  }

  const fs::path& temp_root() const { return temp_root_; }

 private:
  static constexpr std::size_t kLeadingBytes = 8;  // enough to tell the package kind

  Status open_file() {
    auto root = update_temp_root(updater_);
    if (!root) return std::move(root).error();
    temp_root_ = std::move(root).value();
    auto file = StagedFile::create(temp_root_);
    if (!file) return std::move(file).error();
    file_.emplace(std::move(file).value());
    return {};
  }

  const Updater& updater_;
  Result<MinisignVerifier> verifier_;
  std::optional<StagedFile> file_;
  fs::path temp_root_;
  std::string leading_;
};

Error fetch_and_install(const UpdateOffer& offer, DownloadChunkCallback on_chunk,
                        DownloadFinishedCallback on_download_finished) {
  const Updater& u = offer.updater;

  // The package travels over TLS unless the settings allow otherwise.
  auto address = parse_url(offer.download_url);
  if (!address) return std::move(address).error();
  // The same insecure-transport switch covers both the endpoints and the package address.
  if (address->scheme != "https" && !u.settings.dangerous_insecure_transport_protocol) {
    return Error{"The update package address must use a secure protocol like `https`."};
  }

  // 1. Download, streamed into the signature check and a file without a name.
  PackageSink sink(u, offer);
  auto client = u.env.make_client(u.env.http);
  HttpRequest request;
  request.url = offer.download_url;
  request.headers = {{"Accept", "application/octet-stream"}};
  request.max_body_bytes = u.env.max_package_bytes;
  // The body is not collected in the response; each chunk goes straight into the sink.
  request.on_body = [&sink](std::string_view bytes) { return sink.take(bytes); };
  request.on_chunk = std::move(on_chunk);
  auto response = client->get(request);
  if (!response) return std::move(response).error();
  if (response->status < 200 || response->status > 299) {
    return Error{"`Download request failed with status: " + std::to_string(response->status) + " " +
                 http_reason_phrase(response->status) + "`"};
  }
  // A body error is checked after the status, so a failed status is reported first.
  if (response->body_error) return *response->body_error;
  if (on_download_finished) on_download_finished();

  // 2. The file gets a name only once the signature holds.
  auto comment = sink.verify();
  if (!comment) return std::move(comment).error();
  // The comment carried by the signature is checked against the offered version, with
  // require_signed_version passed along.
  if (auto st = check_signed_version(*comment, offer.version, u.settings.require_signed_version);
      !st) {
    return std::move(st).error();
  }

  // 3. Package kind and files.
  auto kind = detect_package_kind(sink.leading_bytes());
  if (!kind) return std::move(kind).error();
  auto package = sink.file();
  if (!package) return std::move(package).error();
  auto folder = create_update_folder(sink.temp_root(), u.product_name, offer.version);
  if (!folder) return std::move(folder).error();
  // From here on, every early return removes the update folder and everything unpacked into it.
  FolderGuard guard(*folder);

  FoundInstaller installer;
  if (*kind == PackageKind::Zip) {
    // Unpacked straight from the staged file, which goes when this returns.
    auto archive = (*package)->read_path();
    if (!archive) return std::move(archive).error();
    if (auto st = extract_zip_file(*archive, *folder); !st) return std::move(st).error();
    auto found = find_installer_in(*folder);
    if (!found) return std::move(found).error();
    installer = std::move(found).value();
  } else {
    const char* ext = *kind == PackageKind::Msi ? ".msi" : ".exe";
    // The name is built from product and version: product App at version 1.2.0 gives
    // App-1.2.0-installer.exe for an NSIS package.
    installer.path = *folder / (u.product_name + "-" + offer.version + "-installer" + ext);
    installer.kind = *kind;
    if (auto st = (*package)->publish(installer.path); !st) return std::move(st).error();
  }

  // 4. Hand-over.
  if (u.before_exit) u.before_exit();
  // Only the MSI launch receives SYSTEMROOT from the environment, which may be absent.
  const InstallerLaunch launch =
      installer.kind == PackageKind::Msi
          ? msi_installer_launch(installer.path, u.settings.windows, u.args,
                                 environment_value("SYSTEMROOT"))
          : nsis_installer_launch(installer.path, u.settings.windows, u.args);
  if (auto st = u.env.launch(launch); !st) return std::move(st).error();
  // The installer owns the folder now.
  guard.release();
  if (u.env.exit_process) u.env.exit_process();
  // Reached only when exit_process is unset or returns.
  return Error{"the installer started but the program did not end"};
}

}  // namespace

Error updater_fetch_and_install(const UpdateOffer& offer, DownloadChunkCallback on_chunk,
                                DownloadFinishedCallback on_download_finished) {
  try {
    // Only std::bad_alloc is caught here; any other exception passes through to the caller.
    return fetch_and_install(offer, std::move(on_chunk), std::move(on_download_finished));
  } catch (const std::bad_alloc&) {
    // Reported like any other failure; the text fits in place, needing no memory.
    return Error{"out of memory"};
  }
}

}  // namespace veluna
