#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace dovra::unit_test {

// One of the shell's settings files, in a configuration folder of the test's own that goes
// away with it.
class ConfigFileTest : public ::testing::Test {
 protected:
  explicit ConfigFileTest(std::string_view file_name) : file_name_(file_name) {}

  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("dovra-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    file_ = folder_ / "com.dovra.desktop" / file_name_;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Puts these bytes in the file, as another program or an older shell might have.
  void write(const std::string& bytes) {
    std::filesystem::create_directories(file_.parent_path());
    std::ofstream(file_, std::ios::binary) << bytes;
  }

  std::filesystem::path folder_;
  std::filesystem::path file_;

 private:
  std::string file_name_;
};

}  // namespace dovra::unit_test
