/*
 * Runs update passes in a loop. A pass goes from the check through the folder test, download and
 * install to the restart prompt, and the first step that fails ends it with its error. The loop
 * owns the pending version, so a release installed in one pass is skipped by later ones, while a
 * failed pass is tried again after the interval.
 */
#include "src/updates/cycle/update_cycle.hpp"

#include "support/log/log.hpp"
#include "support/log/targets.hpp"

namespace dovra::updates {

namespace {

void write(log::Level level, const std::string& message) {
  log::write(level, log::target::updates, message);
}

}  // namespace

Result<void> update_once(const PassSteps& steps, PendingVersion& pending) {
  auto checked = steps.check();
  if (!checked) return checked.error();
  if (!checked->has_value()) {
    write(log::Level::debug, "no update found");
    return {};
  }
  const UpdateOffer& offer = **checked;
  // Installed already and waiting for a restart: the user has been asked once.
  if (pending == offer.version) return {};
  // A folder that cannot be replaced is not worth a download.
  if (auto replaceable = steps.check_replaceable(); !replaceable) return replaceable.error();

  auto archive = steps.download(offer);
  if (!archive) return archive.error();
  write(log::Level::info, "downloaded Dovra " + offer.version);

  if (auto installed = steps.install(offer, *archive); !installed) return installed.error();
  write(log::Level::debug, "installed Dovra " + offer.version);
  // Set before the prompt, which may never return. A failed install does not get here, so the next
  // pass downloads the release again.
  pending = offer.version;
  steps.prompt_restart(offer.version);
  return {};
}

void run_cycle(const PassSteps& steps, const CycleSchedule& schedule) {
  PendingVersion pending;
  if (!schedule.sleep(schedule.first_delay)) return;
  while (true) {
    if (auto pass = update_once(steps, pending); !pass) {
      write(log::Level::warn, "update check failed: " + pass.error().message);
    }
    if (!schedule.sleep(schedule.interval)) return;
  }
}

}  // namespace dovra::updates
