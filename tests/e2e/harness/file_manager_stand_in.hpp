#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/result.hpp"
#include "tests/harness/child_process.hpp"

namespace dovra::e2e {

// The stand-in file manager program, running on the test's session bus.
class FileManagerStandIn {
 public:
  // Returns once it owns its bus name.
  static Result<FileManagerStandIn> start(const harness::Environment& environment,
                                          const std::filesystem::path& work_folder);

  // "<method> <uri>" for every request it got, in order.
  std::vector<std::string> requests() const;

 private:
  FileManagerStandIn(harness::ChildProcess process, std::filesystem::path record)
      : process_(std::move(process)), record_(std::move(record)) {}

  harness::ChildProcess process_;
  std::filesystem::path record_;
};

}  // namespace dovra::e2e
