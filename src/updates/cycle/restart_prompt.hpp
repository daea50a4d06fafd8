#pragma once

#include <string>

#include "platform/application.hpp"
#include "platform/services/dialog/dialog_service.hpp"

namespace dovra::updates {

// The dialog that offers to restart into the installed version.
platform::MessageDialog restart_dialog(const std::string& version);

// Shows the restart dialog and waits for the answer. Returns when the user chose "Later" (or
// the dialog went away unanswered); after "Restart now" the application exits through its
// normal exit path and starts again, and this never returns.
void prompt_restart(const platform::AppHandle& app, const std::string& version);

}  // namespace dovra::updates
