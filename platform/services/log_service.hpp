#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/service.hpp"

namespace dovra::platform {

// "[2025-03-01][08:05:09][dovra::window][ERROR] message", time in UTC.
std::string format_log_line(std::chrono::system_clock::time_point when, LogLevel level,
                            std::string_view target, std::string_view message);

// Writes every record at info level or above to standard output and to a size-limited file.
// When the next line would take the file past its limit, the file is started anew.
class FileLogService final : public LogService {
 public:
  static constexpr std::uintmax_t kDefaultSizeLimit = 40000;

  // Without a file, the log file of the application's identity is used, from start().
  FileLogService() = default;
  explicit FileLogService(std::filesystem::path file,
                          std::uintmax_t size_limit = kDefaultSizeLimit);
  Result<void> start(AppHandle& app) override;
  void write(LogLevel level, std::string_view target, std::string_view message) override;

 private:
  void write_to_file(const std::string& line);

  std::mutex mutex_;
  std::optional<std::filesystem::path> file_;
  std::uintmax_t size_limit_ = kDefaultSizeLimit;
  std::ofstream stream_;
  std::uintmax_t size_ = 0;
};

}  // namespace dovra::platform
