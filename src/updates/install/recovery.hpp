#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace dovra::updates {

// Every installation stages the new bundle in a new folder with this prefix beside the app
// folder, and swaps the two in one step. A crash therefore leaves a complete app folder and
// at most such staging folders, which hold nothing anyone needs.
inline constexpr std::string_view kStagingPrefix = ".dovra-update-";

// Takes the installation lock of the app folder's parent, held until `parent_fd` is closed.
// One installation at a time stages and swaps there; a clean-up never removes a staging
// folder an installation still uses.
bool try_lock_installations(int parent_fd);

// Removes the staging folders in the open, locked parent folder that belong to the current
// user; those of other users are left alone. One line per folder, for the log.
std::vector<std::string> remove_leftover_staging(int parent_fd);

// The start-up clean-up of the shell: the staging folders of interrupted installations
// beside `app` that belong to the current user, unless an installation is running.
std::vector<std::string> clean_up_interrupted_installs(const std::filesystem::path& app);

}  // namespace dovra::updates
