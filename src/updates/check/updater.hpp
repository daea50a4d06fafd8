#pragma once

// The release check and the verified download, as the update cycle calls them. Everything
// here runs on the update thread and blocks until its transfer has ended. Records go to the
// process's log under log::target::updater.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/updates/check/release_endpoint.hpp"
#include "src/updates/check/updater_settings.hpp"
#include "support/http/http_client.hpp"
#include "support/result.hpp"
#include "support/semver/semver.hpp"
#include "support/url/url.hpp"

namespace dovra::updates {

// Fixed for every request; it names the update component, not the shell's version.
inline constexpr std::string_view kUserAgent = "dovra-updater/1.0";

struct UpdateLimits {
  http::Limits check;
  http::Limits download;

  // Connect 30 s; the check ends after 60 s and reads at most 1 MiB; the download is
  // abandoned below 1 KiB/s for 60 s and refused above 512 MiB.
  static UpdateLimits standard();
};

// What a check and a download need from the shell.
struct Updater {
  url::Url app_url;
  semver::Version current_version;
  UpdaterSettings settings;
  std::string extra_ca_pem;  // trusted beside the system store; empty in a shipped build
  std::vector<std::string> target_keys = updates::target_keys(this_desktop_system());
  UpdateLimits limits = UpdateLimits::standard();
};

struct UpdateOffer {
  std::string version;  // canonical text, "1.2.0-beta.1+7"
  url::Url download_url;
  std::string signature;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string target;  // the chosen target key; empty for the flat form
};

// No update (nullopt), an offer of a newer release, or the update error.
Result<std::optional<UpdateOffer>> check_for_update(const Updater& updater);

// The archive bytes, verified against the signature and its signed version.
Result<std::vector<std::uint8_t>> download_update(const Updater& updater, const UpdateOffer& offer);

}  // namespace dovra::updates
