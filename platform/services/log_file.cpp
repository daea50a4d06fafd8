/*
 * Appends log lines to a size-limited file and keeps count of those it could not write. Each
 * append reopens the file if needed, first writes a record of earlier losses, and then the line
 * itself through put, which may start a new file. Failures to open, delete or write end in fail,
 * which closes the descriptor so that the next append tries again. The loss count, its reason and
 * the told flag carry the state between calls.
 */
#include "platform/services/log_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "platform/services/log_line.hpp"
#include "support/log/log.hpp"
#include "support/log/targets.hpp"
#include "support/result.hpp"

namespace dovra::platform {

namespace {

std::string error_text(int error) { return std::generic_category().message(error); }

// Makes the folder and any missing parent, each for the user alone.
Result<void> make_folder(const std::filesystem::path& folder) {
  // A bare file name has no parent path, so there is nothing to make.
  if (folder.empty()) return {};
  if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return {};
  // Only a missing parent is worth recursing for. The root is its own parent, which ends the
  // recursion.
  if (errno != ENOENT || folder.parent_path() == folder) return make_error(error_text(errno));
  if (auto parent = make_folder(folder.parent_path()); !parent) return parent;
  // EEXIST is accepted again because another process may have made the folder in the meantime.
  if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return {};
  return make_error(error_text(errno));
}

// O_NONBLOCK keeps a FIFO from holding up the open; the type check then refuses it.
Result<fs::UniqueFd> open_for_appending(const std::filesystem::path& path) {
  if (auto folder = make_folder(path.parent_path()); !folder) {
    return make_error("cannot make its folder: " + folder.error().message);
  }
  fs::UniqueFd fd(
      ::open(path.c_str(),
             O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
  if (!fd) {
    if (errno == ELOOP) return make_error("it is a symbolic link");
    // A FIFO without a reader fails the open with ENXIO; one with a reader opens and is caught by
    // the S_ISREG check.
    if (errno == ENXIO) return make_error("it is not a regular file");
    return make_error(error_text(errno));
  }
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) return make_error(error_text(errno));
  if (!S_ISREG(status.st_mode)) return make_error("it is not a regular file");
  // Non-blocking mode was wanted only for the open, so it is cleared before any line is written.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return make_error(error_text(errno));
  }
  return fd;
}

// The record carries the time at which it is written, not the time of the losses.
std::string lost_record(std::uint64_t lost, const std::string& reason) {
  const std::string count =
      lost == 1 ? "1 log line was lost" : std::to_string(lost) + " log lines were lost";
  return format_log_line(std::chrono::system_clock::now(), LogLevel::warn, log::target::log,
                         count + " (" + reason + ")");
}

}  // namespace

LogFile::LogFile(std::filesystem::path path, std::uintmax_t size_limit, WriteBytes write_bytes)
    : path_(std::move(path)),
      size_limit_(size_limit),
      write_bytes_(write_bytes ? std::move(write_bytes) : WriteBytes(::write)) {
  // A file already at its limit has no room for another line, so it is replaced at once.
  if (open() && size_ >= size_limit_) start_anew();
}

void LogFile::append(std::string_view line) {
  if (!fd_ && !open()) {
    ++lost_;
    return;
  }
  if (lost_ > 0) {
    // The count is cleared only after this record is in the file; if it fails, the current line
    // joins the count.
    if (!put(lost_record(lost_, lost_reason_))) {
      ++lost_;
      return;
    }
    lost_ = 0;
  }
  if (!put(line)) {
    ++lost_;
    return;
  }
  told_ = false;
}

bool LogFile::open() {
  fd_.reset();
  Result<fs::UniqueFd> opened = open_for_appending(path_);
  if (!opened) {
    fail(opened.error().message);
    return false;
  }
  fd_ = std::move(opened).value();
  struct stat status {};
  size_ = ::fstat(fd_.get(), &status) == 0 ? static_cast<std::uintmax_t>(status.st_size) : 0;
  return true;
}

// The old file is deleted, not kept under another name. ENOENT is fine, since the path is then
// already free.
bool LogFile::start_anew() {
  fd_.reset();
  if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
    fail("cannot delete the full file: " + error_text(errno));
    return false;
  }
  return open();
}

bool LogFile::put(std::string_view line) {
  // With a limit of 100 and a size of 90, a 10-byte line still fits and an 11-byte line starts a
  // new file. An empty file takes a line of any length, so one line longer than the limit is not
  // refused forever.
  if (size_ > 0 && size_ + line.size() > size_limit_ && !start_anew()) return false;
  std::size_t written = 0;
  while (written < line.size()) {
    const ssize_t n = write_bytes_(fd_.get(), line.data() + written, line.size() - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // The reason is taken before lseek and ftruncate can overwrite errno. A write of zero bytes
    // counts as a failure, or the loop might never end.
    const std::string reason = n < 0 ? error_text(errno) : "nothing was written";
    // A part of a line would run into the next one: cut it off again.
    if (written > 0) {
      // In append mode the offset after a write is the end of what was written: if 30 bytes of a
      // line went in and the offset is 1030, the file is cut back to 1000.
      const off_t end = ::lseek(fd_.get(), 0, SEEK_CUR);
      if (end >= static_cast<off_t>(written)) {
        // Best effort: the failed write is reported below either way. (A (void) cast does not
        // quiet _FORTIFY_SOURCE's unused-result warning.)
        [[maybe_unused]] const int cut = ::ftruncate(fd_.get(), end - static_cast<off_t>(written));
      }
    }
    fail(reason);
    return false;
  }
  size_ += written;
  return true;
}

void LogFile::fail(const std::string& reason) {
  fd_.reset();
  // Runs before append raises the count, so the reason of the first loss is kept for the whole run
  // of losses.
  if (lost_ == 0) lost_reason_ = reason;
  if (told_) return;
  told_ = true;
  // Not a record: the log cannot take one now.
  log::to_standard_error("[" + std::string(log::target::log) + "] log file " +
                         printable_log_text(path_.string()) + " skipped: " + reason);
}

}  // namespace dovra::platform
