/*
 * Stands in for the application's identity in tests that need its names but no pages, icon or
 * policy. Whatever isn't a name answers with an empty value, and the one configurable part is the
 * updater's settings text, passed in on construction.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/app_identity.hpp"

namespace dovra::testing {

// An identity with the product's names and nothing else, except the "updater" settings when
// they are given.
class NamesOnlyIdentity final : public platform::AppIdentity {
 public:
  // The settings are kept as given and not parsed, so a test can pass malformed text too.
  explicit NamesOnlyIdentity(std::optional<std::string> updater_settings = std::nullopt)
      : updater_settings_(std::move(updater_settings)) {}
  std::string_view product_name() const override { return "Dovra"; }
  std::string_view version_text() const override { return "0.1.1"; }
  std::string_view bundle_identifier() const override { return "com.dovra.desktop"; }
  std::string_view package_name() const override { return "dovra"; }
  std::optional<std::string> asset(std::string_view) const override { return std::nullopt; }
  bool has_asset(std::string_view) const override { return false; }
  // Returned by reference, so the empty list has to be a member that outlives the call.
  const std::vector<std::string>& global_script_digests() const override { return digests_; }
  std::vector<std::string> page_script_digests(std::string_view) const override { return {}; }
  std::string_view content_security_policy() const override { return ""; }
  // Other services have no settings, and neither has "updater" unless the constructor was given
  // some.
  std::optional<std::string> service_settings_json(std::string_view service) const override {
    return service == "updater" ? updater_settings_ : std::nullopt;
  }
  platform::IconPixels window_icon() const override { return {}; }

 private:
  std::optional<std::string> updater_settings_;
  std::vector<std::string> digests_;
};

}  // namespace dovra::testing
