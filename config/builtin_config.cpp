/*
 * Gathers the shell's fixed settings from the constants here and the data embedded in the program,
 * and answers later lookups from them. create() returns an error only when the version text does
 * not parse; otherwise it fills the whole record in one go. Assets are not unpacked into that
 * record: each call to asset() finds the compressed bytes and decompresses them again, so a caller
 * that needs the content repeatedly pays each time.
 */
#include "config/builtin_config.hpp"

#include <algorithm>

#include "config/brotli_decompress.hpp"
#include "config/bundle_identifier.hpp"
#include "config/embedded_data.hpp"

namespace dovra::config {
namespace {

constexpr std::string_view kProductName = "Dovra";
constexpr std::string_view kPackageName = "dovra";
constexpr std::string_view kDescription = "Dovra for macOS and Windows";
constexpr std::string_view kAuthors = "Dovra";

// Completed per response by the asset server with script digests and style nonces.
constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; connect-src 'self' https: http://localhost:*; img-src 'self' data:; "
    "style-src 'self' 'unsafe-inline'";

nlohmann::json service_settings_table() {
  using nlohmann::json;
  json deep_link = json::object();
  deep_link["desktop"] = json::object({{"schemes", json::array({"dovra"})}});

  // An empty key leaves the update cycle off; the settings object is there all the same.
  json updater = json::object();
  updater["pubkey"] = std::string(embedded::updater_pubkey());
  updater["requireSignedVersion"] = true;
  updater["windows"] = json::object({{"installMode", "passive"}});

  // These keys are the names service_settings() looks up, so renaming one makes its lookup return
  // null. The deep-link entry reads {"desktop": {"schemes": ["dovra"]}}.
  json services = json::object();
  services["deep-link"] = std::move(deep_link);
  services["updater"] = std::move(updater);
  return services;
}

// Compares whole paths exactly, one after another; null when none is equal.
const embedded::CompressedAsset* find_asset(std::string_view path) {
  const auto assets = embedded::assets();
  const auto found = std::find_if(assets.begin(), assets.end(),
                                  [path](const auto& asset) { return asset.path == path; });
  return found == assets.end() ? nullptr : &*found;
}

}  // namespace

Result<BuiltinConfig> BuiltinConfig::create() {
  const auto version_text = embedded::version_text();
  // Parsed before the record is built, so a bad version gives an error and never a half-filled
  // configuration. The identity keeps the original text beside the parsed form.
  auto version = semver::parse(version_text);
  if (!version) return make_error("invalid built-in version: " + version.error().message);

  BuiltinConfig config;
  config.identity_ = Identity{
      .product_name = std::string(kProductName),
      .version = std::string(version_text),
      .bundle_identifier = std::string(kBundleIdentifier),
      .package =
          PackageInfo{
              .name = std::string(kProductName),
              .version = std::move(*version),
              .authors = std::string(kAuthors),
              .description = std::string(kDescription),
              .package_name = std::string(kPackageName),
          },
  };
  config.security_ = SecuritySettings{
      .content_security_policy = std::string(kContentSecurityPolicy),
      .freeze_prototype = false,
      .global_interface = false,
      .pattern = "direct",
  };
  config.services_ = service_settings_table();
  config.access_tables_ = builtin_access_tables();
  // The qualifier is needed: inside this member function the plain name would find the accessor of
  // the same name. The local variable config does not get in the way, because a name before "::"
  // is looked up only among namespaces and types.
  config.permissions_ = config::service_permissions();
  const auto digests = embedded::script_digests();
  // Copied into strings the record owns, since global_script_digests() hands out a reference to
  // this vector.
  config.global_digests_.assign(digests.begin(), digests.end());
  const auto icon = embedded::window_icon();
  config.icon_ = WindowIcon{.width = icon.width, .height = icon.height, .rgba = icon.rgba};
  return config;
}

// The pointer leads into this object's own JSON, so it must not be used after the configuration is
// gone. A name without settings gives null, which service_settings_json() turns into nothing.
const nlohmann::json* BuiltinConfig::service_settings(std::string_view service) const {
  const auto found = services_.find(service);
  return found == services_.end() ? nullptr : &*found;
}

std::optional<std::string> BuiltinConfig::asset(std::string_view path) const {
  const auto* asset = find_asset(path);
  if (asset == nullptr) return std::nullopt;
  // Nothing comes back here if the data is damaged or does not unpack to exactly served_size
  // bytes. An empty result can therefore mean an unknown path or a bad asset; has_asset() tells
  // the two apart.
  return brotli_decompress(asset->brotli, asset->served_size);
}

bool BuiltinConfig::has_asset(std::string_view path) const { return find_asset(path) != nullptr; }

std::string_view BuiltinConfig::updater_extra_ca_pem() const {
  return embedded::updater_extra_ca_pem();
}

std::vector<std::string> BuiltinConfig::page_script_digests(std::string_view /*path*/) const {
  // The built-in pages hold no inline scripts; their one script is admitted globally.
  return {};
}

}  // namespace dovra::config
