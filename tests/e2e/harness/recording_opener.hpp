#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace dovra::e2e {

// An `xdg-open` that records what it is asked to open, one line per call with the arguments
// separated by tabs, and exits with the status the test chose (0 unless told otherwise).
class RecordingOpener {
 public:
  static Result<RecordingOpener> install(const std::filesystem::path& bin_folder,
                                         const std::filesystem::path& work_folder);

  std::vector<std::string> calls() const;
  Result<void> set_exit_status(int status) const;

 private:
  RecordingOpener(std::filesystem::path record, std::filesystem::path exit_status)
      : record_(std::move(record)), exit_status_(std::move(exit_status)) {}

  std::filesystem::path record_;
  std::filesystem::path exit_status_;
};

}  // namespace dovra::e2e
