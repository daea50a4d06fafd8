#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace dovra::e2e {

// An `xdg-open` that records what it is asked to open, one line per call with the arguments
// separated by tabs, and exits with the status the test chose (0 unless told otherwise). When
// told to hold, each call stays running after it is recorded until the test releases it
// (two minutes at most).
class XdgOpenRecorder {
 public:
  static Result<XdgOpenRecorder> install(const std::filesystem::path& bin_folder,
                                         const std::filesystem::path& work_folder);

  std::vector<std::string> calls() const;
  Result<void> set_exit_status(int status) const;
  Result<void> hold() const;
  Result<void> release() const;

 private:
  XdgOpenRecorder(std::filesystem::path record, std::filesystem::path exit_status,
                  std::filesystem::path hold, std::filesystem::path release)
      : record_(std::move(record)),
        exit_status_(std::move(exit_status)),
        hold_(std::move(hold)),
        release_(std::move(release)) {}

  std::filesystem::path record_;
  std::filesystem::path exit_status_;
  std::filesystem::path hold_;
  std::filesystem::path release_;
};

}  // namespace dovra::e2e
