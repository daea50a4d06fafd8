#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/application.hpp"
#include "platform/folders/user_folders.hpp"
#include "platform/service.hpp"
#include "src/updates/check/updater.hpp"
#include "src/updates/cycle/update_cycle.hpp"
#include "support/result.hpp"

namespace dovra::updates {

// The updater service: reads the "updater" settings of the built-in configuration, removes
// what an installation killed halfway left behind, and wires a pass's steps to the release
// check, the installer and the restart prompt.
class UpdaterService final : public platform::Service {
 public:
  // `executable`: the running program as recorded at start-up, the one an update replaces.
  explicit UpdaterService(std::filesystem::path executable,
                          platform::EnvironmentLookup env = platform::process_environment());
  std::string_view name() const override { return "updater"; }

  // Runs before any update thread: the staging folders of an installation interrupted by a
  // crash are removed first.
  Result<void> start(platform::AppHandle& app) override;

  // The steps of a pass for this shell; the app URL gives the release endpoint.
  PassSteps pass_steps(const platform::AppHandle& app, const url::Url& app_url) const;

  // Set at start-up when the package manager updates this copy (its folder has no marker):
  // the record saying so. The update cycle then makes no request.
  const std::optional<std::string>& package_manager_note() const { return package_manager_note_; }

 private:
  std::filesystem::path executable_;
  std::string path_variable_;  // where the privileged step's program is looked for
  Result<UpdaterSettings> settings_ = make_error("the updater service has not started");
  std::string extra_ca_pem_;
  std::optional<std::string> package_manager_note_;
};

// Whether the configuration's "updater" settings hold a non-empty "pubkey" string: only then
// does the shell ever check for updates.
bool update_key_present(const platform::AppIdentity& identity);

// The update thread's body: passes until the process ends. Never returns while the
// application lives, except for a copy the package manager updates: then it writes why and
// ends without a request.
void run_update_cycle(platform::AppHandle app);

// Starts run_update_cycle on a detached thread; "failed to spawn thread" when it cannot.
Result<void> spawn_update_thread(const platform::AppHandle& app);

}  // namespace dovra::updates
