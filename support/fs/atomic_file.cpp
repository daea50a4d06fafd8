#include "support/fs/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

namespace dovra::fs {

namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { close(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closing can report a late write error, so callers that care ask for it.
  bool close() {
    if (fd_ < 0) return true;
    const bool ok = ::close(fd_) == 0;
    fd_ = -1;
    return ok;
  }

 private:
  int fd_;
};

std::string failure(std::string_view what, const std::filesystem::path& path) {
  return std::string(what) + " " + path.string() + ": " + std::strerror(errno);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                   const BeforeReplace& before_replace) {
  const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return make_error("cannot create " + folder.string() + ": " + error.message());

  // A unique name that is never the target's, so a crash leaves at most a stray temporary.
  std::string pattern = (folder / (path.filename().string() + ".tmp-XXXXXX")).string();
  FileDescriptor file(::mkostemp(pattern.data(), O_CLOEXEC));
  if (!file.valid()) return make_error(failure("cannot create a temporary file beside", path));
  const std::filesystem::path temporary = pattern;
  auto give_up = [&](std::string message) -> Result<void> {
    file.close();
    ::unlink(temporary.c_str());
    return make_error(std::move(message));
  };

  if (!write_all(file.get(), bytes)) return give_up(failure("cannot write", temporary));
  if (::fsync(file.get()) != 0) return give_up(failure("cannot flush", temporary));
  if (!file.close()) return give_up(failure("cannot close", temporary));

  if (before_replace) before_replace(temporary);

  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    return give_up(failure("cannot replace", path));
  }
  // Make the rename itself durable; the new file is in place either way.
  FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.valid()) ::fsync(directory.get());
  return {};
}

Result<std::string> read_file_capped(const std::filesystem::path& path, std::size_t max_bytes) {
  // Opening a device or a fifo can itself act (rewind a tape, wake a writer), so anything but
  // a regular file is refused before it is opened, and again if it was swapped in between.
  struct stat named {};
  if (::stat(path.c_str(), &named) != 0) return make_error(failure("cannot inspect", path));
  if (!S_ISREG(named.st_mode)) return make_error(path.string() + " is not a regular file");
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!file.valid()) return make_error(failure("cannot open", path));
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return make_error(failure("cannot inspect", path));
  if (!S_ISREG(info.st_mode) || info.st_dev != named.st_dev || info.st_ino != named.st_ino) {
    return make_error(path.string() + " is not a regular file");
  }
  if (info.st_size < 0 || static_cast<std::uintmax_t>(info.st_size) > max_bytes) {
    return make_error(path.string() + " is larger than " + std::to_string(max_bytes) + " bytes");
  }

  // The size may change under us; never read past the cap whatever it says.
  std::string text;
  std::vector<char> buffer(64 * 1024);
  while (true) {
    const ssize_t got = ::read(file.get(), buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return make_error(failure("cannot read", path));
    }
    if (got == 0) break;
    if (text.size() + static_cast<std::size_t>(got) > max_bytes) {
      return make_error(path.string() + " is larger than " + std::to_string(max_bytes) + " bytes");
    }
    text.append(buffer.data(), static_cast<std::size_t>(got));
  }
  return text;
}

}  // namespace dovra::fs
