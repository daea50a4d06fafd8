#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"
#include "support/semver/semver.hpp"
#include "support/url/url.hpp"

namespace dovra::updates {

// JSON text as the release endpoint sent it, with the first key that an object repeats.
struct ReleaseJson {
  nlohmann::json value;
  std::optional<std::string> duplicate_key;
};

// Fails with the decoding text when the body is not JSON (an empty body included).
Result<ReleaseJson> parse_release_json(std::string_view body);

struct PlatformEntry {
  url::Url url;
  std::string signature;
};

struct ReleaseManifest {
  semver::Version version;  // leading "v" characters dropped
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // as written, checked to be RFC 3339
  // The per-platform form; absent when "platforms" is missing or null.
  std::optional<std::map<std::string, PlatformEntry>> platforms;
  // The flat form; read only when there are no platforms.
  std::optional<PlatformEntry> flat;
};

// Reads the JSON as a release manifest; the error is the reason, one line.
Result<ReleaseManifest> read_release_manifest(const ReleaseJson& json);

struct ChosenArchive {
  std::string target;  // empty for the flat form
  PlatformEntry entry;
};

// The flat form's archive, or the first target key that "platforms" holds.
Result<ChosenArchive> choose_archive(const ReleaseManifest& manifest,
                                     const std::vector<std::string>& target_keys);

}  // namespace dovra::updates
