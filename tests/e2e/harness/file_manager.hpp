#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/result.hpp"
#include "tests/e2e/harness/process.hpp"

namespace dovra::e2e {

// The stand-in file manager program, running on the test's session bus.
class FileManager {
 public:
  // Returns once it owns its bus name.
  static Result<FileManager> start(const Environment& environment,
                                   const std::filesystem::path& work_folder);

  // "<method> <uri>" for every request it got, in order.
  std::vector<std::string> requests() const;

 private:
  FileManager(ChildProcess process, std::filesystem::path record)
      : process_(std::move(process)), record_(std::move(record)) {}

  ChildProcess process_;
  std::filesystem::path record_;
};

}  // namespace dovra::e2e
