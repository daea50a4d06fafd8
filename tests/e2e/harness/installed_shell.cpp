/*
 * Puts a given shell build into an installed app folder and can turn that folder into a release.
 * The steps build on each other: CMake installs the files, the shell is copied over the installed
 * program, and the release script packs the result. A failing command comes back as an error with
 * its output, while a failing file copy throws.
 */
#include "tests/e2e/harness/installed_shell.hpp"

#include <chrono>

#include "src/updates/install/app_folder.hpp"
#include "tests/harness/run_command.hpp"

namespace dovra::e2e {
namespace {

Result<void> run_to_success(const std::vector<std::string>& argv,
                            const harness::Environment& environment) {
  auto ran = harness::run_command(argv, environment, std::chrono::seconds(60));
  if (!ran) return ran.error();
  if (ran->exit_status != 0) {
    return make_error(argv.front() + " ended with status " + std::to_string(ran->exit_status) +
                      ": " + ran->output);
  }
  return {};
}

}  // namespace

// The library's name derives from the program's file name, so the same library is called
// differently beside the test shell and beside the installed program.
std::filesystem::path shell_library_of(const std::filesystem::path& program) {
  return program.parent_path() / updates::shell_library_name(program.filename().string());
}

void place_test_shell(const std::filesystem::path& app_folder, const std::filesystem::path& shell) {
  namespace fs = std::filesystem;
  fs::copy_file(shell, app_folder / "dovra", fs::copy_options::overwrite_existing);
  // The shell library the program loads, under the name the installed program looks for.
  fs::copy_file(shell_library_of(shell), shell_library_of(app_folder / "dovra"),
                fs::copy_options::overwrite_existing);
  // Appending to the whole path keeps the folder: build/shell gives build/shell-update-helper.
  // Without such a file, the app folder's helper stays as it is.
  const fs::path helper = shell.string() + "-update-helper";
  if (fs::exists(helper)) {
    fs::copy_file(helper, app_folder / "dovra-update-helper", fs::copy_options::overwrite_existing);
  }
}

Result<void> install_test_shell(const ReleaseTools& tools, const std::filesystem::path& prefix,
                                const std::filesystem::path& shell,
                                const harness::Environment& environment) {
  auto installed = run_to_success(
      {tools.cmake.string(), "--install", tools.build_dir.string(), "--prefix", prefix.string()},
      environment);
  if (!installed) return installed;
  // Has to follow the install, which would otherwise write its own program over the test shell.
  place_test_shell(prefix / "lib/dovra", shell);
  return {};
}

Result<void> make_test_release(const ReleaseTools& tools, const std::filesystem::path& shell,
                               const std::string& version, const std::string& base_url,
                               const std::filesystem::path& stage, const std::filesystem::path& out,
                               const harness::Environment& environment) {
  auto staged = install_test_shell(tools, stage, shell, environment);
  if (!staged) return staged;
  // A copy, so the manifest variable reaches the release script without changing the caller's
  // environment.
  harness::Environment with_manifest = environment;
  with_manifest.set("DOVRA_RELEASE_MANIFEST", tools.release_manifest.string());
  return run_to_success({tools.release_script.string(), "--app-dir", (stage / "lib/dovra").string(),
                         "--version", version, "--secret-key", tools.secret_key.string(),
                         "--base-url", base_url, "--out", out.string()},
                        with_manifest);
}

}  // namespace dovra::e2e
