#pragma once

#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/service.hpp"
#include "support/url/url.hpp"

namespace dovra::platform {

// Keeps the URLs the system handed to the shell most recently and tells subscribers of new
// ones. On Linux the system starts `dovra URL`: the first launch's URLs come from its
// arguments, a later launch's through the single-instance message.
class DeepLinkService final : public Service {
 public:
  // Called with a JSON array of URL strings each time URLs arrive.
  using Listener = std::function<void(const std::string& payload)>;

  // `launch_arguments` are this process's own, program path first.
  explicit DeepLinkService(std::vector<std::string> launch_arguments = {});
  std::string_view name() const override { return "deep-link"; }
  // A link of a configured scheme: a relaunch must not open it again.
  bool consumes_launch_argument(std::string_view argument) const override;

  // Reads the "deep-link" settings of the built-in configuration, then takes the launch URLs.
  Result<void> start(AppHandle& app) override;
  // The schemes of {"desktop": {"schemes": [...]}}; an error when they are missing or malformed.
  Result<void> configure(const nlohmann::json* settings);

  // The URLs of a configured scheme among the arguments (program path excluded) become the
  // current URLs; nothing changes when there are none.
  void set_from_arguments(std::span<const std::string> arguments);
  // Records the URLs as the current ones (replacing the old) and notifies every subscriber.
  void publish(std::vector<url::Url> urls);
  // publish() of the URLs of a configured scheme among a later launch's arguments; false,
  // with nothing published, when there are none.
  bool publish_from_arguments(std::span<const std::string> arguments);

  // The most recent URLs; reading does not clear them. Nothing when none has arrived.
  std::optional<std::vector<url::Url>> current_urls() const;
  void subscribe(Listener listener);

  // The absolute URLs of one of the schemes among the arguments after the program path.
  static std::vector<url::Url> urls_from_arguments(std::span<const std::string> arguments,
                                                   std::span<const std::string> schemes);
  // The argument as a URL when it is an absolute URL of one of the schemes.
  static std::optional<url::Url> link_in_argument(std::string_view argument,
                                                  std::span<const std::string> schemes);

 private:
  std::vector<std::string> launch_arguments_;
  mutable std::mutex mutex_;
  std::vector<std::string> schemes_;
  std::optional<std::vector<url::Url>> current_;
  std::vector<Listener> listeners_;
};

}  // namespace dovra::platform
