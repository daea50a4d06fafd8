#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "support/fs/unique_fd.hpp"

namespace dovra::platform {

// The log file, written one whole line at a time.
//
// It is opened without following a symlink and without waiting on a FIFO, and only a regular
// file is written; its folder is made (0700) when missing. A file that cannot be opened or
// written is closed and counted out: lines meanwhile are lost, one line on standard error
// says why, and each later line tries again. Once a line goes in, a record before it says
// how many were lost. The first line that would take the file past its limit starts a new
// file. Nothing here waits for the disk to sync. Callers serialise the calls.
class LogFile {
 public:
  // write(2) unless a test gives another.
  using WriteBytes = std::function<ssize_t(int fd, const void* data, std::size_t size)>;

  // Opens the file at once.
  LogFile(std::filesystem::path path, std::uintmax_t size_limit, WriteBytes write_bytes = {});

  void append(std::string_view line);

 private:
  bool open();
  bool start_anew();
  bool put(std::string_view line);
  void fail(const std::string& reason);

  std::filesystem::path path_;
  std::uintmax_t size_limit_;
  WriteBytes write_bytes_;
  fs::UniqueFd fd_;
  std::uintmax_t size_ = 0;
  std::uint64_t lost_ = 0;
  std::string lost_reason_;
  // Standard error hears of a problem once, until a line goes in again.
  bool told_ = false;
};

}  // namespace dovra::platform
