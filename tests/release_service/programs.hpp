#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace dovra::release_service {

// Runs a program (looked up on PATH) with its argument vector, no shell; returns its exit
// status, or -1 when it could not run. Its standard output is discarded.
int run_program(const std::vector<std::string>& argv);
// The same, keeping what the program writes to its standard output.
int run_program(const std::vector<std::string>& argv, std::string& output);

// A fresh folder under the system's temporary folder, removed with everything in it.
class TemporaryFolder {
 public:
  TemporaryFolder();
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view content);

}  // namespace dovra::release_service
