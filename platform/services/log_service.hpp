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
// A file that is already full when it is opened, or that the next line would take past its
// limit, is deleted and started anew; a line longer than the limit still goes whole into an
// empty file. Records from any thread are written whole, one after another.
class FileLogService final : public LogService {
 public:
  static constexpr std::uintmax_t kDefaultSizeLimit = 40000;

  // Without a file, the log file of the application's identity is opened by the early hook.
  FileLogService() = default;
  // Opens the file at once.
  explicit FileLogService(std::filesystem::path file, std::uintmax_t size_limit = kDefaultSizeLimit,
                          bool to_standard_output = true);
  Result<EarlyStart> early_start(const LaunchContext& launch, const AppIdentity& identity) override;
  void write(LogLevel level, std::string_view target, std::string_view message) override;

 private:
  // Callers hold the mutex.
  void open_file();
  void start_file_anew();
  void write_to_file(const std::string& line);

  std::mutex mutex_;
  std::optional<std::filesystem::path> file_;
  std::uintmax_t size_limit_ = kDefaultSizeLimit;
  bool to_standard_output_ = true;
  std::ofstream stream_;
  std::uintmax_t size_ = 0;
};

}  // namespace dovra::platform
