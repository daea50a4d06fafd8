#pragma once

// The update cycle: a check after a short delay, then one every six hours, each pass
// checking, downloading, installing and asking the user to restart.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "src/updates/check/updater.hpp"
#include "support/result.hpp"

namespace dovra::updates {

// The steps of one pass. The shell wires them to the updater, the installer and the restart
// prompt; tests give their own.
struct PassSteps {
  std::function<Result<std::optional<UpdateOffer>>()> check;
  // Whether an update could replace the application folder; asked before each download.
  std::function<Result<void>()> check_replaceable;
  std::function<Result<std::vector<std::uint8_t>>(const UpdateOffer&)> download;
  std::function<Result<void>(const UpdateOffer&, std::span<const std::uint8_t>)> install;
  // Returns only when the user chose not to restart.
  std::function<void(const std::string& version)> prompt_restart;
};

// The version this process installed and that waits for a restart; touched only by the
// update thread.
using PendingVersion = std::optional<std::string>;

// One pass; its records go to the process's log under log::target::updates. A release already
// installed by this process is neither downloaded nor offered again.
Result<void> update_once(const PassSteps& steps, PendingVersion& pending);

struct CycleSchedule {
  std::chrono::seconds first_delay;
  std::chrono::seconds interval;  // from the end of one pass to the start of the next
  // Waits that long; false when the process is going away and the cycle should end.
  std::function<bool(std::chrono::seconds)> sleep;
};

// Passes for as long as the schedule's sleep lets it; a failed pass is one WARN record.
void run_cycle(const PassSteps& steps, const CycleSchedule& schedule);

}  // namespace dovra::updates
