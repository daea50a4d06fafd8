#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dovra::platform {

// An RGBA image, four bytes a pixel, rows top to bottom.
struct IconPixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgba;
};

// What the platform needs to know of the application it runs: who it is and the built-in
// pages it serves. Read-only and safe to read from any thread.
class AppIdentity {
 public:
  virtual ~AppIdentity() = default;

  virtual std::string_view product_name() const = 0;       // "Dovra": titles, log file name
  virtual std::string_view version_text() const = 0;       // "0.1.1"
  virtual std::string_view bundle_identifier() const = 0;  // "com.dovra.desktop": folders
  virtual std::string_view package_name() const = 0;       // "dovra": first part of log targets

  // Decompressed content of a built-in page keyed by absolute path ("/splash.js").
  virtual std::optional<std::string> asset(std::string_view path) const = 0;
  // Whether the path is a key of the built-in pages, without decompressing anything.
  virtual bool has_asset(std::string_view path) const = 0;
  // Policy sources ("'sha256-...'") every built-in page must admit, and those of one page.
  virtual const std::vector<std::string>& global_script_digests() const = 0;
  virtual std::vector<std::string> page_script_digests(std::string_view path) const = 0;
  // The content security policy the built-in pages are served with, before completion.
  virtual std::string_view content_security_policy() const = 0;
  // A service's settings as JSON text ("deep-link", "updater"); nothing for other names.
  virtual std::optional<std::string> service_settings_json(std::string_view service) const = 0;
  // The icon of every window.
  virtual IconPixels window_icon() const = 0;
};

}  // namespace dovra::platform
