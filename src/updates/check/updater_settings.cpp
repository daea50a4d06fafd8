/*
 * Reads the updater's JSON settings into an UpdaterSettings. A setting that is missing or null
 * keeps the default it has there, a value of the wrong type ends the reading with an error naming
 * the setting, and unknown keys are ignored.
 */
#include "src/updates/check/updater_settings.hpp"

#include <string_view>

namespace dovra::updates {
namespace {

const nlohmann::json* find_either(const nlohmann::json& settings, std::string_view camel,
                                  std::string_view kebab) {
  // The camel-case spelling is tried first and wins when both are present, even if its value is
  // null. An empty spelling is skipped, which lets a setting have just one. The pointer returned
  // leads into settings and is valid only as long as that object is.
  for (const auto key : {camel, kebab}) {
    if (key.empty()) continue;
    if (const auto found = settings.find(key); found != settings.end()) return &*found;
  }
  return nullptr;
}

Result<void> read_flag(const nlohmann::json& settings, std::string_view camel,
                       std::string_view kebab, bool& out) {
  const auto* value = find_either(settings, camel, kebab);
  if (value == nullptr || value->is_null()) return {};
  if (!value->is_boolean()) {
    return make_error("updater setting `" + std::string(camel) + "` must be a boolean");
  }
  out = value->get<bool>();
  return {};
}

}  // namespace

Result<UpdaterSettings> read_updater_settings(const nlohmann::json& settings) {
  if (!settings.is_object()) return make_error("the updater settings must be a JSON object");
  UpdaterSettings out;
  if (const auto* pubkey = find_either(settings, "pubkey", ""); pubkey && !pubkey->is_null()) {
    if (!pubkey->is_string()) return make_error("updater setting `pubkey` must be a string");
    out.pubkey = pubkey->get<std::string>();
  }
  // Each row pairs the two spellings with the address of a field in out, so read_flag writes
  // straight into the result.
  for (const auto& [camel, kebab, flag] : {
           std::tuple{"requireSignedVersion", "require-signed-version",
                      &out.require_signed_version},
           std::tuple{"allowDowngrades", "allow-downgrades", &out.allow_downgrades},
           std::tuple{"dangerousInsecureTransportProtocol", "dangerous-insecure-transport-protocol",
                      &out.insecure_transport},
           std::tuple{"dangerousAcceptInvalidCerts", "dangerous-accept-invalid-certs",
                      &out.accept_invalid_certs},
           std::tuple{"dangerousAcceptInvalidHostnames", "dangerous-accept-invalid-hostnames",
                      &out.accept_invalid_hostnames},
       }) {
    if (auto read = read_flag(settings, camel, kebab, *flag); !read) return read.error();
  }
  return out;
}

}  // namespace dovra::updates
