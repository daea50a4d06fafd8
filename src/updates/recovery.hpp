#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "src/updates/folder_swap.hpp"
#include "support/result.hpp"

namespace dovra::updates {

// Records in the backup folder which application folder an installation replaces and where
// it unpacked the new bundle, before anything is moved.
Result<void> write_journal(const SwapPlan& plan);

// Mends what an installation of `app` left when its process was killed: if the application
// folder is missing, the previous bundle is moved back from the backup folder; then the
// installation's temporary folders are removed. Folders of other users and of other
// application folders are left alone. Returns one line per thing done or not possible, for
// the log. Call it at start-up, before an update can run.
std::vector<std::string> recover_interrupted_install(const std::filesystem::path& app,
                                                     const std::filesystem::path& temp_folder);

}  // namespace dovra::updates
