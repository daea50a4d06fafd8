#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace dovra::updates {

// The folders of one installation. `fresh` holds the unpacked new bundle; `backup` holds
// the journal and, while the swap runs, the previous bundle as "current_app".
struct SwapPlan {
  std::filesystem::path app;
  std::filesystem::path fresh;
  std::filesystem::path backup;
};

inline constexpr std::string_view kBackupPrefix = "dovra-update-backup-";
inline constexpr std::string_view kExtractPrefix = "dovra-update-new-";
inline constexpr std::string_view kJournalName = "journal";
inline constexpr std::string_view kPreviousName = "current_app";

// The renames of the swap; each returns 0 or an errno value. Tests replace them to fail a
// step or stop the process between two.
struct SwapSteps {
  std::function<int(const std::filesystem::path&, const std::filesystem::path&)> exchange;
  std::function<int(const std::filesystem::path&, const std::filesystem::path&)> rename;
};
SwapSteps system_swap_steps();

struct SwapOutcome {
  int error = 0;        // errno of the step that failed; 0 when the new bundle is in place
  std::string message;  // the file system's text, when it failed
  bool ok() const { return error == 0; }
};

// Puts `fresh` in place of `app` and removes the previous bundle. The two folders trade
// places in one atomic step where the file system can; elsewhere the previous bundle is
// moved into the backup folder first, and moved back if the new one cannot follow, before
// anything is removed. Either way the application folder is never missing for longer than
// between two renames, and the journal (written beforehand) lets the next start mend that.
// On failure nothing has changed.
SwapOutcome replace_app_folder(const SwapPlan& plan, const SwapSteps& steps);

}  // namespace dovra::updates
