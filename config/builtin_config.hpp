#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/access_control.hpp"
#include "platform/app_identity.hpp"
#include "support/result.hpp"
#include "support/semver/semver.hpp"

namespace dovra::config {

struct PackageInfo {
  std::string name;  // product name, "Dovra"
  semver::Version version;
  std::string authors;
  std::string description;
  std::string package_name;  // "dovra": first component of every log target
};

struct Identity {
  std::string product_name;
  std::string version;  // same text as package.version
  std::string bundle_identifier;
  PackageInfo package;
};

struct SecuritySettings {
  std::string content_security_policy;
  bool freeze_prototype = false;
  bool global_interface = false;
  std::string pattern = "direct";
};

using WindowIcon = platform::IconPixels;

// The read-only record of everything fixed when the shell is built. It is the identity the
// window platform runs the application with.
class BuiltinConfig final : public platform::AppIdentity {
 public:
  // Builds the record from the tables compiled into the program (reads nothing from disk).
  static Result<BuiltinConfig> create();

  const Identity& identity() const { return identity_; }
  const SecuritySettings& security() const { return security_; }
  // "deep-link" or "updater"; nothing for any other name.
  const nlohmann::json* service_settings(std::string_view service) const;
  // Decompressed content of a built-in asset keyed by absolute path ("/splash.js").
  std::optional<std::string> asset(std::string_view path) const override;
  // Whether the path is a key of the built-in assets, without decompressing anything.
  bool has_asset(std::string_view path) const override;
  // Policy sources ("'sha256-...'") every built-in page must admit.
  const std::vector<std::string>& global_script_digests() const override { return global_digests_; }
  std::vector<std::string> page_script_digests(std::string_view path) const override;
  const WindowIcon& default_window_icon() const { return icon_; }
  // What pages may ask of the shell: the grant tables (all empty) and, per service, the
  // permissions a grant could name.
  const AccessTables& access_tables() const { return access_tables_; }
  const std::vector<ServicePermissions>& service_permissions() const { return permissions_; }
  // PEM of one certificate authority the updater trusts beside the system store; empty in a
  // shipped build. Build-time only, like everything here.
  std::string_view updater_extra_ca_pem() const;

  // platform::AppIdentity
  std::string_view product_name() const override { return identity_.product_name; }
  std::string_view version_text() const override { return identity_.version; }
  std::string_view bundle_identifier() const override { return identity_.bundle_identifier; }
  std::string_view package_name() const override { return identity_.package.package_name; }
  std::string_view content_security_policy() const override {
    return security_.content_security_policy;
  }
  platform::IconPixels window_icon() const override { return icon_; }
  std::optional<std::string> service_settings_json(std::string_view service) const override {
    if (const auto* settings = service_settings(service)) return settings->dump();
    return std::nullopt;
  }

 private:
  Identity identity_;
  SecuritySettings security_;
  nlohmann::json services_;
  std::vector<std::string> global_digests_;
  WindowIcon icon_;
  AccessTables access_tables_;
  std::vector<ServicePermissions> permissions_;
};

}  // namespace dovra::config
