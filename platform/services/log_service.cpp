#include "platform/services/log_service.hpp"

#include <ctime>
#include <iostream>
#include <system_error>

#include "platform/folders/user_folders.hpp"

namespace dovra::platform {

namespace {

std::string_view level_name(LogLevel level) {
  switch (level) {
    case LogLevel::error:
      return "ERROR";
    case LogLevel::warn:
      return "WARN";
    case LogLevel::info:
      return "INFO";
    case LogLevel::debug:
      return "DEBUG";
    case LogLevel::trace:
      return "TRACE";
  }
  return "INFO";
}

}  // namespace

std::string format_log_line(std::chrono::system_clock::time_point when, LogLevel level,
                            std::string_view target, std::string_view message) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "[%Y-%m-%d][%H:%M:%S]", &utc);
  std::string line(stamp);
  line += '[';
  line += target;
  line += "][";
  line += level_name(level);
  line += "] ";
  line += message;
  line += '\n';
  return line;
}

FileLogService::FileLogService(std::filesystem::path file, std::uintmax_t size_limit,
                               bool to_standard_output)
    : file_(std::move(file)), size_limit_(size_limit), to_standard_output_(to_standard_output) {
  std::lock_guard lock(mutex_);
  open_file();
}

Result<EarlyStart> FileLogService::early_start(const LaunchContext& /*launch*/,
                                               const AppIdentity& identity) {
  std::lock_guard lock(mutex_);
  if (!file_) {
    file_ =
        log_file_path(process_environment(), identity.bundle_identifier(), identity.product_name());
    open_file();
  }
  return EarlyStart::carry_on();
}

void FileLogService::write(LogLevel level, std::string_view target, std::string_view message) {
  if (level == LogLevel::debug || level == LogLevel::trace) return;
  const std::string line =
      format_log_line(std::chrono::system_clock::now(), level, target, message);
  std::lock_guard lock(mutex_);
  if (to_standard_output_) std::cout << line << std::flush;
  write_to_file(line);
}

void FileLogService::open_file() {
  if (!file_) return;
  std::error_code error;
  std::filesystem::create_directories(file_->parent_path(), error);
  stream_.open(*file_, std::ios::app | std::ios::binary);
  if (!stream_) return;
  size_ = std::filesystem::file_size(*file_, error);
  if (error) size_ = 0;
  if (size_ >= size_limit_) start_file_anew();
}

void FileLogService::start_file_anew() {
  stream_.close();
  std::error_code ignored;
  std::filesystem::remove(*file_, ignored);
  stream_.open(*file_, std::ios::app | std::ios::binary);
  size_ = 0;
}

void FileLogService::write_to_file(const std::string& line) {
  if (!file_) return;
  if (!stream_.is_open()) open_file();
  if (!stream_.is_open()) return;
  if (size_ > 0 && size_ + line.size() > size_limit_) start_file_anew();
  if (!stream_) return;
  stream_ << line << std::flush;
  size_ += line.size();
}

}  // namespace dovra::platform
