#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/folders/user_folders.hpp"
#include "platform/service.hpp"
#include "platform/services/single_instance/single_instance.hpp"
#include "support/fs/unique_fd.hpp"

namespace dovra::platform {

// The single-instance service: a second launch hands its working directory and arguments to
// the running shell and ends; the running shell gets them through the callback. The running
// shell also holds a lock on its data folder: a launch that finds no running shell over the
// socket but the profile locked tells the user that the shell already runs, and ends.
class SingleInstanceService final : public Service {
 public:
  // Runs on the listener's thread: it must hand window work to the main thread without
  // waiting for it (the exit hook waits for a call in progress).
  using Callback =
      std::function<void(std::vector<std::string> arguments, std::string working_directory)>;
  // Tells the user that the product already runs (a dialog), before any window exists.
  using AlreadyRunning = std::function<void(std::string_view product_name)>;

  // `arguments` are this process's own, program path first; they travel in the message.
  SingleInstanceService(std::vector<std::string> arguments, Callback on_message,
                        EnvironmentLookup env = process_environment(),
                        AlreadyRunning already_running = nullptr);
  std::string_view name() const override { return "single-instance"; }

  // Before any toolkit starts: the exit status when this launch must end now (0: it handed
  // over, or the profile is in use), else nothing and this process is the running shell.
  std::optional<int> claim(std::string_view bundle_identifier,
                           std::string_view product_name = "Dovra");
  // Claims before the toolkit starts; a launch that handed over ends start-up with status 0.
  Result<EarlyStart> early_start(const LaunchContext& launch, const AppIdentity& identity) override;
  // Says so in the log when this shell runs without single-instance protection.
  Result<void> start(AppHandle& app) override;
  // Stops listening, removes the socket file if it is still this shell's, and lets go of the
  // profile.
  void on_exit(AppHandle& app) override;

  // Why this shell runs without single-instance protection, when it does.
  const std::optional<std::string>& unprotected_reason() const { return unprotected_; }

 private:
  void lock_profile(std::string_view bundle_identifier);

  std::vector<std::string> arguments_;
  Callback on_message_;
  EnvironmentLookup env_;
  AlreadyRunning already_running_;
  bool claimed_ = false;
  std::unique_ptr<single_instance::Listener> listener_;
  std::optional<std::string> unprotected_;
  // Log records kept until the log service runs.
  std::vector<std::pair<LogLevel, std::string>> notes_;
  fs::UniqueFd profile_lock_;
  bool profile_in_use_ = false;
};

}  // namespace dovra::platform
