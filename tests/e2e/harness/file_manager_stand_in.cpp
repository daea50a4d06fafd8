#include "tests/e2e/harness/file_manager_stand_in.hpp"

#include "tests/e2e/harness/wait.hpp"
#include "tests/harness/text_file.hpp"

namespace dovra::e2e {

Result<FileManagerStandIn> FileManagerStandIn::start(const harness::Environment& environment,
                                                     const std::filesystem::path& work_folder) {
  const std::filesystem::path record = work_folder / "file-manager-requests";
  const std::filesystem::path ready = work_folder / "file-manager-ready";
  Result<harness::ChildProcess> process = harness::ChildProcess::launch(harness::LaunchOptions{
      .argv = {DOVRA_E2E_FILE_MANAGER, record.string(), ready.string()},
      .environment = environment,
      .output = work_folder / "file-manager.log",
      .descriptor_3 = std::nullopt,
  });
  if (!process) return process.error();
  // A child that exits early ends the wait at once instead of using up the 20 seconds. The second
  // check then tells that case from success.
  if (!wait_until([&] { return std::filesystem::exists(ready) || !process->running(); },
                  std::chrono::seconds(20)) ||
      !std::filesystem::exists(ready)) {
    return make_error("the stand-in file manager did not take its bus name: " +
                      harness::read_file(work_folder / "file-manager.log"));
  }
  return FileManagerStandIn(std::move(process).value(), record);
}

std::vector<std::string> FileManagerStandIn::requests() const {
  return harness::read_lines(record_);
}

}  // namespace dovra::e2e
