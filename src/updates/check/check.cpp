/*
 * Asks the release endpoint whether there is something to install. The fields of Updater shape one
 * GET request, and the answer passes through parse_release_json, read_release_manifest and
 * choose_archive before its version is compared. There are three outcomes: an error, an empty
 * optional for no update, or an offer holding the URL and signature that download_update needs.
 */
#include <compare>

#include "src/updates/check/release_manifest.hpp"
#include "src/updates/check/updater.hpp"
#include "support/log/log.hpp"
#include "support/log/targets.hpp"

namespace dovra::updates {
namespace {

void write(log::Level level, const std::string& message) {
  log::write(level, log::target::updater, message);
}

// The release is the left operand, so a positive order means it is newer. With 1.2.0 running,
// release 1.1.0 gives a negative order and is offered only if allow_downgrades is set; an equal
// version is refused either way.
bool offered(const Updater& updater, const semver::Version& release) {
  const auto order = semver::compare_release(release, updater.current_version);
  return updater.settings.allow_downgrades ? order != 0 : order > 0;
}

}  // namespace

UpdateLimits UpdateLimits::standard() {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  // The download has no total time limit, only the low-speed rule, so a slow but steady transfer
  // is left to finish: 512 MiB at 1 KiB/s would take 524,288 seconds, about six days.
  return UpdateLimits{
      .check =
          {
              .connect_timeout = milliseconds(30'000),
              .total_timeout = milliseconds(60'000),
              .max_body_bytes = 1024 * 1024,
              .max_redirects = 10,
          },
      .download =
          {
              .connect_timeout = milliseconds(30'000),
              .low_speed_bytes_per_second = 1024,
              .low_speed_time = seconds(60),
              .max_body_bytes = 512ull * 1024 * 1024,
              .max_redirects = 10,
          },
  };
}

Result<std::optional<UpdateOffer>> check_for_update(const Updater& updater) {
  auto endpoint = release_endpoint(updater.app_url);
  if (!endpoint) return endpoint.error();
  // An http endpoint is turned down before any request is made; the schemes allowed in the request
  // below follow the same setting.
  if (endpoint->scheme() != "https" && !updater.settings.insecure_transport) {
    return make_error("The configured updater endpoint must use a secure protocol like `https`.");
  }

  write(log::Level::debug, "checking for updates " + endpoint->href());
  const http::Request request{
      .url = *endpoint,
      .headers = {{"Accept", "application/json"}, {"User-Agent", std::string(kUserAgent)}},
      .schemes = updater.settings.insecure_transport ? http::Schemes::http_and_https
                                                     : http::Schemes::https_only,
      .limits = updater.limits.check,
      .extra_ca_pem = updater.extra_ca_pem,
  };
  auto response = http::get(request);
  if (!response) {
    write(log::Level::error, "failed to check for updates: " + response.error().message);
    return response.error();
  }
  if (response->status < 200 || response->status > 299) {
    write(log::Level::error, "update endpoint did not respond with a successful status code");
    return make_error("Could not fetch a valid release JSON from the remote");
  }
  // 204 lies within the accepted range above, so it is handled here. It has to come before
  // parsing, since an empty body is a JSON error and not "no update".
  if (response->status == 204) {
    write(log::Level::debug, "update endpoint returned 204 No Content");
    return std::optional<UpdateOffer>{};
  }

  auto json = parse_release_json(response->body);
  if (!json) return json.error();
  write(log::Level::debug, "update response: " + json->value.dump());
  auto manifest = read_release_manifest(*json);
  if (!manifest) {
    write(log::Level::error, "failed to deserialize update response: " + manifest.error().message);
    return manifest.error();
  }
  write(log::Level::debug, "parsed release response " + manifest->version.to_string());

  // This loop only writes log records, stopping at the key that will match; the choice itself is
  // made by choose_archive, which walks the keys in the same order.
  if (manifest->platforms) {
    for (const auto& key : updater.target_keys) {
      write(log::Level::debug, "Searching for updater target '" + key + "' in release data");
      if (manifest->platforms->contains(key)) break;
    }
  }
  // A manifest without an archive for this shell fails even when it is not newer.
  auto archive = choose_archive(*manifest, updater.target_keys);
  if (!archive) return archive.error();

  if (!offered(updater, manifest->version)) return std::optional<UpdateOffer>{};
  return std::optional<UpdateOffer>{UpdateOffer{
      .version = manifest->version.to_string(),
      .download_url = std::move(archive->entry.url),
      .signature = std::move(archive->entry.signature),
      .notes = std::move(manifest->notes),
      .pub_date = std::move(manifest->pub_date),
      .target = std::move(archive->target),
  }};
}

}  // namespace dovra::updates
