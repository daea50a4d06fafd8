#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/types.hpp"
#include "platform/window.hpp"
#include "support/result.hpp"

namespace dovra::platform {

// Either a path of a built-in page ("index.html") or an absolute URL.
struct BuiltinPage {
  std::string path;
  bool operator==(const BuiltinPage&) const = default;
};
using WindowUrl = std::variant<BuiltinPage, url::Url>;

// Answer of a new-window hook: a window built for the request, or nothing.
class NewWindowResponse {
 public:
  static NewWindowResponse create(Window window) { return NewWindowResponse(std::move(window)); }
  static NewWindowResponse deny() { return NewWindowResponse(std::nullopt); }
  const std::optional<Window>& window() const { return window_; }

 private:
  explicit NewWindowResponse(std::optional<Window> window) : window_(std::move(window)) {}
  std::optional<Window> window_;
};

using NavigationHook = std::function<PolicyDecision(const url::Url&)>;
using NewWindowHook = std::function<NewWindowResponse(const url::Url&, NewWindowFeatures)>;
// Returns whether the download may go ahead; may change the destination.
using DownloadRequestedHook = std::function<bool(DownloadRequested&)>;
using DownloadFinishedHook = std::function<void(const DownloadFinished&)>;
// Hands a finished download's file to the desktop (opens it, or shows it in its folder) when
// the user asks; `done` learns how that went.
using DownloadFileHook =
    std::function<void(const std::filesystem::path&, std::function<void(Result<void>)> done)>;

// Everything needed to build one window holding one web view.
struct WindowDescription {
  std::string label;
  WindowUrl url;
  std::optional<LogicalSize> inner_size;  // platform default when absent
  std::optional<LogicalSize> min_inner_size;
  std::optional<LogicalPosition> position;  // centred when absent
  bool visible = true;
  // The origin (ASCII serialisation) whose pages may ask the user for permissions
  // (notifications, camera, ...); every other origin is denied without asking. Empty: none.
  std::string service_origin;
  // A page load of service_origin that fails for a network reason, or waits longer than this
  // for its answer, shows the built-in connection page, which retries it.
  std::chrono::milliseconds service_answer_timeout{std::chrono::seconds(30)};
  // Scripts run at document start in the top-level frame only, in order.
  std::vector<std::string> top_frame_scripts;
  // When set, the web view is created for that new-window request, from the configuration of
  // the view that asked.
  std::shared_ptr<NewWindowRequest> new_window_request;

  NavigationHook on_navigation;
  NewWindowHook on_new_window;
  DownloadRequestedHook on_download_requested;
  DownloadFinishedHook on_download_finished;
  DownloadFileHook open_download;
  DownloadFileHook reveal_download;
};

}  // namespace dovra::platform
