// dovra-update-helper: installs a verified update over the application folder it lies in.
//
//   dovra-update-helper install VERSION PROGRAM_NAME SIGNATURE   (archive on standard input)
//
// The shell runs it directly when the user may replace the folder, and through pkexec when
// only an administrator may. Either way it trusts nothing its caller controls: its target is
// its own folder, and it verifies the archive itself with the key and version it was built
// with. Any other argument vector is refused.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "config/embedded_data.hpp"
#include "src/updates/helper/helper_install.hpp"
#include "support/log/log.hpp"

namespace {

int fail(const std::string& message) {
  dovra::log::to_standard_error(message);
  return 1;
}

// Test builds stop at the step named by DOVRA_UPDATE_HELPER_PAUSE, so that a test can kill
// the helper there; a shipped helper has no such point.
void pause_at(std::string_view step) {
#ifdef DOVRA_UPDATE_HELPER_PAUSE_POINTS
  const char* wanted = std::getenv("DOVRA_UPDATE_HELPER_PAUSE");
  if (wanted && step == wanted) raise(SIGSTOP);
#else
  (void)step;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 || std::string_view(argv[1]) != "install") {
    return fail("usage: dovra-update-helper install VERSION PROGRAM_NAME SIGNATURE < ARCHIVE");
  }
  const dovra::updates::HelperRequest request{argv[2], argv[3], argv[4]};
  const dovra::updates::HelperBuild build{
      .pubkey = dovra::config::embedded::updater_pubkey(),
      .version = dovra::config::embedded::version_text(),
  };
  auto installed = dovra::updates::install_from_helper(request, build, STDIN_FILENO, {}, pause_at);
  return installed ? 0 : fail(installed.error().message);
}
