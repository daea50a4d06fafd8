#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>

#include "src/updates/folder_swap.hpp"
#include "support/archive/safe_extract.hpp"
#include "support/result.hpp"

namespace dovra::updates {

struct InstallSettings {
  std::filesystem::path executable;   // the running program, as recorded at start-up
  std::filesystem::path temp_folder;  // fs::user_temp_folder(TMPDIR)
  std::filesystem::path helper;       // empty: the update helper beside the executable
  archive::ExtractLimits limits;
  SwapSteps steps = system_swap_steps();
  std::function<void(std::string_view)> debug;  // DEBUG records; may be empty
};

// Puts the verified archive's bundle in place of the application folder the shell runs
// from. Runs on the update thread: it waits for the helper processes, and for the
// authentication dialog when the folder needs an administrator. On failure the application
// folder is as it was and the temporary folders are gone.
Result<void> install_update(std::span<const std::uint8_t> archive, const InstallSettings& settings);

}  // namespace dovra::updates
