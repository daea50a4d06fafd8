#include "platform/downloads/download_reservation.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "platform/downloads/download_destination.hpp"

namespace dovra::platform {
namespace {

constexpr std::string_view kPartialPrefix = ".dovra-download-";
constexpr std::size_t kInodeDigits = 16;
// The engine writes a download in progress beside its destination under this suffix.
constexpr std::string_view kEngineSuffix = ".wkdownload";
// Our own mark beside a placeholder, for as long as its download runs. The engine removes its
// files itself when the shell dies first; the mark tells the placeholder from a user's empty
// file even then.
constexpr std::string_view kMarkSuffix = ".reserved";
// Far beyond any real folder; only keeps a pathological one from looping for ever.
constexpr unsigned long kMaxNumber = 1'000'000;

std::string error_text(int error) { return std::strerror(error); }

std::optional<struct stat> status_at(int folder, const std::string& name) {
  struct stat status {};
  if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return status;
}

bool is_empty_file(const struct stat& status) {
  return S_ISREG(status.st_mode) && status.st_size == 0;
}

// Removes the entry only while it is a regular file (never a link, never a folder).
void remove_file(int folder, const std::string& name) {
  const auto status = status_at(folder, name);
  if (status && S_ISREG(status->st_mode)) ::unlinkat(folder, name.c_str(), 0);
}

std::string mark_name(ino_t inode) { return partial_name(inode) + std::string(kMarkSuffix); }

bool has_partial_files(int folder, ino_t inode) {
  for (const auto& name :
       {partial_name(inode), partial_name(inode) + std::string(kEngineSuffix), mark_name(inode)}) {
    const auto status = status_at(folder, name);
    if (status && S_ISREG(status->st_mode)) return true;
  }
  return false;
}

void remove_partial_files(int folder, ino_t inode) {
  remove_file(folder, partial_name(inode));
  remove_file(folder, partial_name(inode) + std::string(kEngineSuffix));
  remove_file(folder, mark_name(inode));
}

bool is_placeholder(int folder, const std::string& name, ino_t inode) {
  const auto status = status_at(folder, name);
  return status && is_empty_file(*status) && status->st_ino == inode;
}

enum class Owner { none, running, abandoned };

// Whether the entry is a placeholder with that inode, and if so whether a running download
// still holds it. An abandoned one comes back locked by `lock`.
Owner placeholder_owner(int folder, const std::string& name, ino_t inode, fs::UniqueFd& lock) {
  if (!is_placeholder(folder, name, inode)) return Owner::none;
  fs::UniqueFd file(
      ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat status {};
  if (!file || ::fstat(file.get(), &status) != 0 || !is_empty_file(status) ||
      status.st_ino != inode) {
    return Owner::none;
  }
  if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) return Owner::running;
  lock = std::move(file);
  return Owner::abandoned;
}

// Clears the name when it holds the placeholder of a download whose process ended; true when
// the name is free again.
bool clear_abandoned(int folder, const std::string& name) {
  const auto status = status_at(folder, name);
  // A user's own empty file has no hidden files of ours named after its inode.
  if (!status || !is_empty_file(*status) || !has_partial_files(folder, status->st_ino)) {
    return false;
  }
  fs::UniqueFd lock;
  if (placeholder_owner(folder, name, status->st_ino, lock) != Owner::abandoned) return false;
  remove_partial_files(folder, status->st_ino);
  if (!is_placeholder(folder, name, status->st_ino)) return false;
  return ::unlinkat(folder, name.c_str(), 0) == 0;
}

// The inode a hidden name of ours refers to, if it is one ("" or the engine's suffix after
// the digits).
std::optional<ino_t> inode_in_partial_name(std::string_view name) {
  if (!name.starts_with(kPartialPrefix)) return std::nullopt;
  name.remove_prefix(kPartialPrefix.size());
  if (name.size() < kInodeDigits) return std::nullopt;
  const auto digits = name.substr(0, kInodeDigits);
  const auto rest = name.substr(kInodeDigits);
  if (!rest.empty() && rest != kEngineSuffix && rest != kMarkSuffix) return std::nullopt;
  unsigned long long inode = 0;
  for (char c : digits) {
    int value = 0;
    if (c >= '0' && c <= '9') {
      value = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      value = c - 'a' + 10;
    } else {
      return std::nullopt;
    }
    inode = inode * 16 + static_cast<unsigned long long>(value);
  }
  return static_cast<ino_t>(inode);
}

bool changed_before(const struct stat& status, std::chrono::system_clock::time_point limit) {
  const auto changed = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(status.st_ctim.tv_sec) +
          std::chrono::nanoseconds(status.st_ctim.tv_nsec)));
  return changed < limit;
}

}  // namespace

std::string partial_name(ino_t placeholder_inode) {
  char digits[kInodeDigits + 1];
  std::snprintf(digits, sizeof digits, "%016llx",
                static_cast<unsigned long long>(placeholder_inode));
  return std::string(kPartialPrefix) + digits;
}

Result<DownloadReservation> DownloadReservation::reserve(const std::filesystem::path& folder,
                                                         std::string_view name) {
  fs::UniqueFd folder_fd(
      ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder_fd) {
    return make_error("cannot open the folder " + folder.string() + ": " + error_text(errno));
  }
  for (unsigned long n = 0; n < kMaxNumber; ++n) {
    const std::string candidate = numbered_name(name, n);
    fs::UniqueFd placeholder(
        ::openat(folder_fd.get(), candidate.c_str(),
                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666));
    if (!placeholder) {
      const int error = errno;
      if (error != EEXIST) {
        return make_error("cannot create " + (folder / candidate).string() + ": " +
                          error_text(error));
      }
      // A killed download's name is free again once its leftovers are gone.
      if (clear_abandoned(folder_fd.get(), candidate)) --n;
      continue;
    }
    struct stat status {};
    if (::flock(placeholder.get(), LOCK_EX | LOCK_NB) != 0 ||
        ::fstat(placeholder.get(), &status) != 0) {
      const int error = errno;
      ::unlinkat(folder_fd.get(), candidate.c_str(), 0);
      return make_error("cannot lock " + (folder / candidate).string() + ": " + error_text(error));
    }
    // Hidden files named after this inode belong to no running download: the inode was
    // free until now. The engine must be able to create its own.
    remove_partial_files(folder_fd.get(), status.st_ino);
    fs::UniqueFd mark(::openat(folder_fd.get(), mark_name(status.st_ino).c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                               0600));
    if (!mark) {
      const int error = errno;
      ::unlinkat(folder_fd.get(), candidate.c_str(), 0);
      return make_error("cannot create " + (folder / mark_name(status.st_ino)).string() + ": " +
                        error_text(error));
    }
    return DownloadReservation(std::move(folder_fd), folder, std::string(name), candidate,
                               std::move(placeholder), status.st_ino);
  }
  return make_error("no free name for " + std::string(name) + " in " + folder.string());
}

DownloadReservation::DownloadReservation(fs::UniqueFd folder, std::filesystem::path folder_path,
                                         std::string base, std::string name,
                                         fs::UniqueFd placeholder, ino_t inode)
    : folder_(std::move(folder)),
      folder_path_(std::move(folder_path)),
      base_(std::move(base)),
      name_(std::move(name)),
      placeholder_(std::move(placeholder)),
      inode_(inode) {}

DownloadReservation::~DownloadReservation() { abandon(); }

std::filesystem::path DownloadReservation::partial() const {
  return folder_path_ / partial_name(inode_);
}

Result<std::filesystem::path> DownloadReservation::complete() {
  if (!placeholder_) return make_error("the download of " + name_ + " was given up");
  const std::string written = partial_name(inode_);
  const auto status = status_at(folder_.get(), written);
  if (!status || !S_ISREG(status->st_mode)) {
    abandon();
    return make_error("the downloaded file " + (folder_path_ / written).string() + " is missing");
  }
  if (is_placeholder(folder_.get(), name_, inode_)) {
    if (::renameat(folder_.get(), written.c_str(), folder_.get(), name_.c_str()) != 0) {
      const int error = errno;
      abandon();
      return make_error("cannot move the download to " + destination().string() + ": " +
                        error_text(error));
    }
    remove_partial_files(folder_.get(), inode_);
    placeholder_.reset();
    return destination();
  }
  // Someone put a file of their own at the name meanwhile: it stays, the download takes the
  // next free name.
  for (unsigned long n = 1; n < kMaxNumber; ++n) {
    const std::string candidate = numbered_name(base_, n);
    if (::renameat2(folder_.get(), written.c_str(), folder_.get(), candidate.c_str(),
                    RENAME_NOREPLACE) == 0) {
      name_ = candidate;
      remove_partial_files(folder_.get(), inode_);
      placeholder_.reset();
      return destination();
    }
    if (errno != EEXIST) break;
  }
  const int error = errno;
  abandon();
  return make_error("cannot move the download into " + folder_path_.string() + ": " +
                    error_text(error));
}

void DownloadReservation::abandon() {
  if (!placeholder_) return;
  remove_partial_files(folder_.get(), inode_);
  if (is_placeholder(folder_.get(), name_, inode_)) ::unlinkat(folder_.get(), name_.c_str(), 0);
  placeholder_.reset();
}

void remove_download_leftovers(const std::filesystem::path& folder,
                               std::chrono::system_clock::time_point older_than) {
  fs::UniqueFd folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder_fd) return;
  // The listing gets a descriptor of its own; the folder's stays for the *at calls.
  DIR* listing = ::fdopendir(::dup(folder_fd.get()));
  if (listing == nullptr) return;
  std::map<ino_t, std::string> names_by_inode;
  std::vector<std::pair<std::string, ino_t>> partials;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (auto inode = inode_in_partial_name(name)) {
      partials.emplace_back(name, *inode);
    } else {
      names_by_inode[entry->d_ino] = name;
    }
  }
  ::closedir(listing);

  for (const auto& [name, inode] : partials) {
    const auto status = status_at(folder_fd.get(), name);
    if (!status || !S_ISREG(status->st_mode)) continue;
    fs::UniqueFd lock;
    const auto found = names_by_inode.find(inode);
    const Owner owner = found == names_by_inode.end()
                            ? Owner::none
                            : placeholder_owner(folder_fd.get(), found->second, inode, lock);
    if (owner == Owner::running) continue;
    if (owner == Owner::abandoned) {
      remove_partial_files(folder_fd.get(), inode);
      if (is_placeholder(folder_fd.get(), found->second, inode)) {
        ::unlinkat(folder_fd.get(), found->second.c_str(), 0);
      }
      continue;
    }
    if (changed_before(*status, older_than)) remove_file(folder_fd.get(), name);
  }
}

}  // namespace dovra::platform
