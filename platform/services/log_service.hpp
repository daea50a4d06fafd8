#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/folders/user_folders.hpp"
#include "platform/service.hpp"
#include "platform/services/log_file.hpp"
#include "platform/services/log_line.hpp"

namespace dovra::platform {

// Writes every record at the minimum level or above (info unless DOVRA_LOG says otherwise) to
// standard output and to a size-limited file (see LogFile). Records from any thread are
// written whole, one after another.
class FileLogService final : public LogService {
 public:
  static constexpr std::uintmax_t kDefaultSizeLimit = 40000;

  // Without a file, the early hook opens the log file of the application's identity and
  // takes the minimum level from DOVRA_LOG, both read from the environment.
  FileLogService();
  explicit FileLogService(EnvironmentLookup environment);
  // Opens the file at once.
  explicit FileLogService(std::filesystem::path file, std::uintmax_t size_limit = kDefaultSizeLimit,
                          bool to_standard_output = true, LogLevel minimum = LogLevel::info,
                          LogFile::WriteBytes write_bytes = {});
  Result<EarlyStart> early_start(const LaunchContext& launch, const AppIdentity& identity) override;
  void write(LogLevel level, std::string_view target, std::string_view message) override;

 private:
  EnvironmentLookup environment_;
  std::mutex mutex_;
  std::optional<LogFile> file_;
  bool to_standard_output_ = true;
  std::atomic<LogLevel> minimum_ = LogLevel::info;
};

}  // namespace dovra::platform
