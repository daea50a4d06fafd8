#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "support/result.hpp"

namespace dovra::updates {

struct InstallSettings {
  std::filesystem::path executable;  // the running program, as recorded at start-up
};

// What an installation needs of the update offer besides the archive.
struct InstallRequest {
  std::string version;
  std::string signature;
};

// How the helper is run for an application folder: as the user when the user owns the folder
// and may create and rename entries beside it, else through pkexec.
enum class InstallRoute { as_user, privileged };
InstallRoute install_route(const std::filesystem::path& app);

// Puts the verified archive's bundle in place of the application folder the shell runs
// from, through the update helper in that folder, which checks everything again itself.
// Runs on the update thread: it waits for the helper, and for the authentication dialog when
// the folder needs an administrator. On failure the application folder is as it was.
Result<void> install_update(const InstallRequest& request, std::span<const std::uint8_t> archive,
                            const InstallSettings& settings);

}  // namespace dovra::updates
