/*
 * Formats each log record into one line and sends it to standard output and, once one is open, to
 * a log file. The file comes from the constructor or from the early hook, which uses the
 * environment lookup once and then drops it. Until that hook has run, records of a service built
 * on a lookup reach standard output only.
 */
#include "platform/services/log_service.hpp"

#include <chrono>
#include <iostream>

#include "support/log/targets.hpp"

namespace dovra::platform {

FileLogService::FileLogService() : FileLogService(process_environment()) {}

FileLogService::FileLogService(EnvironmentLookup environment)
    : environment_(std::move(environment)) {}

FileLogService::FileLogService(std::filesystem::path file, std::uintmax_t size_limit,
                               bool to_standard_output, LogLevel minimum,
                               LogFile::WriteBytes write_bytes)
    : to_standard_output_(to_standard_output), minimum_(minimum) {
  file_.emplace(std::move(file), size_limit, std::move(write_bytes));
}

Result<EarlyStart> FileLogService::early_start(const LaunchContext& /*launch*/,
                                               const AppIdentity& identity) {
  std::optional<std::string> warning;
  {
    std::lock_guard lock(mutex_);
    // A constructor given a file leaves the lookup empty, so the hook changes nothing there; a
    // second call also ends here.
    if (file_ || !environment_) return EarlyStart::carry_on();
    LogLevelChoice choice = log_level_from(environment_("DOVRA_LOG"));
    minimum_ = choice.minimum;
    warning = std::move(choice.warning);
    if (auto path =
            log_file_path(environment_, identity.bundle_identifier(), identity.product_name())) {
      file_.emplace(std::move(*path), kDefaultSizeLimit);
    }
    environment_ = nullptr;  // read once: the warning is given once
  }
  // Logged after the block because write() takes the same non-recursive mutex and would deadlock
  // inside it.
  if (warning) write(LogLevel::warn, log::target::log, *warning);
  return EarlyStart::carry_on();
}

void FileLogService::write(LogLevel level, std::string_view target, std::string_view message) {
  // Greater levels are less severe. The minimum is atomic, so dropped records cost neither the
  // lock nor the formatting.
  if (level > minimum_) return;
  const std::string line =
      format_log_line(std::chrono::system_clock::now(), level, target, message);
  std::lock_guard lock(mutex_);
  if (to_standard_output_) {
    // A failed write (a closed pipe) must not silence the lines after it.
    std::cout.clear();
    std::cout << line << std::flush;
  }
  if (file_) file_->append(line);
}

}  // namespace dovra::platform
