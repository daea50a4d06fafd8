/*
 * Checks that the running program lies directly in a marked application folder, then has that
 * folder's helper install the archive, as the user or with privileges.
 */
#include "src/updates/install/install.hpp"

#include "src/updates/install/app_folder.hpp"
#include "src/updates/install/helper_client.hpp"
#include "src/updates/install/replace_check.hpp"
#include "support/log/log.hpp"
#include "support/log/targets.hpp"

namespace dovra::updates {

InstallRoute install_route(const std::filesystem::path& app) {
  // The check's error text is dropped: whatever the reason, even a folder that cannot be read, the
  // privileged route is taken.
  return replaceable_by_this_user(app) ? InstallRoute::as_user : InstallRoute::privileged;
}

Result<void> install_update(const InstallRequest& request, std::span<const std::uint8_t> archive,
                            const InstallSettings& settings) {
  auto app = application_folder(settings.executable);
  if (!app) return app.error();
  // The application folder comes from the normalised path, so this side is normalised too;
  // otherwise /opt/app/./shell could fail the comparison with /opt/app.
  const auto program = settings.executable.lexically_normal();
  // The helper swaps the folder that holds it and the program; it takes the program's name.
  if (program.parent_path() != *app) {
    return make_error("not installing the update: " + program.string() +
                      " does not lie directly in the application folder " + app->string());
  }
  const HelperCall call{
      .helper = *app / kUpdateHelperName,
      .version = request.version,
      .program = program.filename().string(),
      .signature = request.signature,
  };
  if (install_route(*app) == InstallRoute::as_user) return run_helper(call, archive);
  log::write(log::Level::debug, log::target::updates, "app installation needs admin privileges");
  return run_helper_privileged(call, archive);
}

}  // namespace dovra::updates
