#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "support/log/log.hpp"
#include "support/url/url.hpp"

namespace dovra::platform {

struct LogicalSize {
  double width = 0;
  double height = 0;
  bool operator==(const LogicalSize&) const = default;
};

struct LogicalPosition {
  double x = 0;
  double y = 0;
  bool operator==(const LogicalPosition&) const = default;
};

// Physical pixels are logical units times the window's scale factor (2 with GDK_SCALE=2).
// One monitor's area in physical pixels, in the desktop's coordinates.
struct Monitor {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const Monitor&) const = default;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

enum class PolicyDecision { allow, deny };

// The web view that asked for a new window, with the configuration the engine wants the
// new web view created from. Backend-defined; the shell only passes it on.
struct NewWindowRequest {
  virtual ~NewWindowRequest() = default;
};

struct NewWindowFeatures {
  std::optional<LogicalSize> size;
  std::optional<LogicalPosition> position;
  std::shared_ptr<NewWindowRequest> request;
};

struct DownloadRequested {
  std::string url;
  std::filesystem::path destination;  // chosen by the platform; the hook may change it
};

struct DownloadFinished {
  std::string url;
  std::optional<std::filesystem::path> path;  // when the platform knows it
  bool success = false;
};

using LogLevel = log::Level;

}  // namespace dovra::platform
