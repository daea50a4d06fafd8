#include "tests/e2e/harness/installed_shell.hpp"

namespace dovra::e2e {

void place_test_shell(const std::filesystem::path& app_folder, const std::filesystem::path& shell) {
  namespace fs = std::filesystem;
  fs::copy_file(shell, app_folder / "dovra", fs::copy_options::overwrite_existing);
  const fs::path helper = shell.string() + "-update-helper";
  if (fs::exists(helper)) {
    fs::copy_file(helper, app_folder / "dovra-update-helper", fs::copy_options::overwrite_existing);
  }
}

}  // namespace dovra::e2e
