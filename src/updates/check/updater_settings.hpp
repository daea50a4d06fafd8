#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "support/result.hpp"

namespace dovra::updates {

// The "updater" service settings of the built-in configuration.
struct UpdaterSettings {
  std::string pubkey;  // base64 of a minisign public-key file; empty: no update cycle
  bool require_signed_version = false;
  bool allow_downgrades = false;
  bool insecure_transport = false;  // "dangerousInsecureTransportProtocol"
  // Read so that a build that sets them is seen, but never honoured: the updater always
  // verifies certificates and host names.
  bool accept_invalid_certs = false;
  bool accept_invalid_hostnames = false;

  bool updates_enabled() const { return !pubkey.empty(); }
};

// Reads both spellings of each key ("requireSignedVersion", "require-signed-version"); the
// lower camel case one wins when both are given. Keys of the wrong type fail the read.
Result<UpdaterSettings> read_updater_settings(const nlohmann::json& settings);

}  // namespace dovra::updates
