/*
 * Connects the update cycle to the running shell. start() stores the settings, the extra CA text
 * and the package-manager note, and the detached thread later reads them through pass_steps()
 * without a lock, so start() must have finished before spawn_update_thread() is called. Settings
 * that cannot be used do not fail start(): the error is kept and comes back from the check of each
 * pass, where the cycle logs it.
 */
#include "src/updates/cycle/updater_service.hpp"

#include <nlohmann/json.hpp>
#include <system_error>
#include <thread>

#include "config/builtin_config.hpp"
#include "src/origin/app_url.hpp"
#include "src/updates/cycle/restart_prompt.hpp"
#include "src/updates/cycle/update_schedule.hpp"
#include "src/updates/install/app_folder.hpp"
#include "src/updates/install/install.hpp"
#include "src/updates/install/recovery.hpp"
#include "src/updates/install/replace_check.hpp"
#include "support/log/log.hpp"
#include "support/log/targets.hpp"

namespace dovra::updates {

namespace {

// Gives nothing both when there is no "updater" entry and when its text is not JSON; start()
// treats the two alike and falls back to default settings, whose key is empty.
std::optional<nlohmann::json> updater_settings_json(const platform::AppIdentity& identity) {
  auto text = identity.service_settings_json("updater");
  if (!text) return std::nullopt;
  auto parsed = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

// The delays this program was built with, and a plain sleep: the cycle ends with the process.
CycleSchedule build_schedule() {
  return {
      .first_delay = update_first_delay(),
      .interval = update_interval(),
      .sleep =
          [](std::chrono::seconds time) {
            std::this_thread::sleep_for(time);
            return true;
          },
  };
}

}  // namespace

UpdaterService::UpdaterService(std::filesystem::path executable, platform::EnvironmentLookup env)
    : executable_(std::move(executable)),
      // Where posix_spawnp looks when PATH is unset.
      path_variable_(env("PATH").value_or("/bin:/usr/bin")) {}

Result<void> UpdaterService::start(platform::AppHandle& app) {
  if (auto json = updater_settings_json(app.identity())) {
    settings_ = read_updater_settings(*json);
  } else {
    settings_ = UpdaterSettings{};
  }
  // Only this configuration type carries extra CA text; for another identity the cast gives null
  // and the text stays empty.
  if (const auto* config = dynamic_cast<const config::BuiltinConfig*>(&app.identity())) {
    extra_ca_pem_ = std::string(config->updater_extra_ca_pem());
  }
  package_manager_note_ = updated_by_package_manager(executable_);
  // Only an application folder can have been left halfway by an installation.
  if (auto folder = application_folder(executable_)) {
    for (const auto& line : clean_up_interrupted_installs(*folder)) {
      log::write(log::Level::warn, log::target::updates, line);
    }
  }
  return {};
}

PassSteps UpdaterService::pass_steps(const platform::AppHandle& app,
                                     const url::Url& app_url) const {
  // Stays empty unless both the settings and the running version could be read; check and download
  // then return `unusable`, whose empty last case is never reported.
  std::optional<Updater> updater;
  auto running = semver::parse(app.identity().version_text());
  if (settings_ && running) {
    updater = Updater{
        .app_url = app_url,
        .current_version = *running,
        .settings = *settings_,
        .extra_ca_pem = extra_ca_pem_,
    };
  }
  // A configuration the updater cannot use fails every pass with the reason.
  Error unusable =
      !settings_ ? settings_.error()
      : !running
          ? make_error("the shell's version is not a semantic version: " + running.error().message)
          : make_error("");
  InstallSettings install{.executable = executable_};
  // The steps capture copies, not this service, so they stay valid on their own and a later change
  // to the members does not reach them.
  return {
      .check = [updater, unusable]() -> Result<std::optional<UpdateOffer>> {
        if (!updater) return unusable;
        return check_for_update(*updater);
      },
      .check_replaceable = [executable = executable_,
                            path =
                                path_variable_]() { return check_replaceable(executable, path); },
      .download = [updater,
                   unusable](const UpdateOffer& offer) -> Result<std::vector<std::uint8_t>> {
        if (!updater) return unusable;
        return download_update(*updater, offer);
      },
      .install =
          [install](const UpdateOffer& offer, std::span<const std::uint8_t> archive) {
            return install_update({.version = offer.version, .signature = offer.signature}, archive,
                                  install);
          },
      .prompt_restart = [app](const std::string& version) { prompt_restart(app, version); },
  };
}

// Reads the configuration directly, so it does not depend on start(). A "pubkey" of 7 or "" gives
// false and one of "abc" gives true: the key's content is not checked here.
bool update_key_present(const platform::AppIdentity& identity) {
  auto json = updater_settings_json(identity);
  if (!json || !json->is_object()) return false;
  auto key = json->find("pubkey");
  return key != json->end() && key->is_string() && !key->get_ref<const std::string&>().empty();
}

void run_update_cycle(platform::AppHandle app) {
  auto* service = app.service<UpdaterService>();
  if (service == nullptr) return;
  if (const auto& note = service->package_manager_note()) {
    log::write(log::Level::info, log::target::updates, *note);
    return;
  }
  // The steps are built once, so all passes share the same settings and version; both temporaries
  // live until run_cycle returns.
  run_cycle(service->pass_steps(app, origin::app_url()), build_schedule());
}

Result<void> spawn_update_thread(const platform::AppHandle& app) {
  try {
    // std::thread copies the handle, so the thread does not depend on the caller's reference.
    // Being detached, it is never joined and ends with the process.
    std::thread(run_update_cycle, app).detach();
  } catch (const std::system_error&) {
    return make_error("failed to spawn thread");
  }
  return {};
}

}  // namespace dovra::updates
