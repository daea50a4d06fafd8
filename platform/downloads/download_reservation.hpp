#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/fs/unique_fd.hpp"
#include "support/result.hpp"

namespace dovra::platform {

// A download's visible name, taken for it alone while it runs, so downloads started together
// never share a name and no download can undo another's file.
//
// The visible name ("report.pdf") is taken at once by an empty placeholder, created
// exclusively and locked (flock) for as long as the download runs. The engine writes to a
// hidden name of its own beside it, ".dovra-download-<placeholder's inode>", which it may
// create exclusively and delete on failure without touching anyone else's file; a finished
// file is renamed over the placeholder. The inode in the hidden name ties a leftover to its
// placeholder, and the lock tells a running download from one whose process was killed. A
// mark of our own, ".dovra-download-<inode>.reserved", stays beside the placeholder while the
// download runs, so a placeholder is known as one even when the engine's files are gone.
class DownloadReservation {
 public:
  // Takes the first free name of the numbered sequence of `name` (see numbered_name) in
  // `folder`. The placeholder and hidden files a killed download left at a candidate are
  // removed on the way, and the name is used again.
  static Result<DownloadReservation> reserve(const std::filesystem::path& folder,
                                             std::string_view name);

  DownloadReservation(DownloadReservation&&) noexcept = default;
  DownloadReservation& operator=(DownloadReservation&&) = delete;
  DownloadReservation(const DownloadReservation&) = delete;
  DownloadReservation& operator=(const DownloadReservation&) = delete;
  // Gives the reservation up (abandon) unless it was completed.
  ~DownloadReservation();

  // The reserved, visible path.
  std::filesystem::path destination() const { return folder_path_ / name_; }
  // Where the engine is to write the download.
  std::filesystem::path partial() const;

  // Moves the engine's finished file onto the reserved name, or onto the next free name when
  // the placeholder was replaced meanwhile; returns the file's final path.
  Result<std::filesystem::path> complete();
  // Removes this download's own files: the engine's hidden files, and the placeholder while
  // it still is the placeholder.
  void abandon();

 private:
  DownloadReservation(fs::UniqueFd folder, std::filesystem::path folder_path, std::string base,
                      std::string name, fs::UniqueFd placeholder, ino_t inode);

  fs::UniqueFd folder_;
  std::filesystem::path folder_path_;
  std::string base_;          // the name the numbered sequence starts from
  std::string name_;          // the reserved name in the folder
  fs::UniqueFd placeholder_;  // holds the lock; empty once completed or abandoned
  ino_t inode_ = 0;
};

// The hidden name the engine writes to for the placeholder with that inode.
std::string partial_name(ino_t placeholder_inode);

// Removes what downloads of earlier processes left in `folder`: hidden files of the shell's
// naming whose placeholder is no longer locked, with that placeholder; and, when the
// placeholder is gone, hidden files last changed before `older_than` (a download of this
// process can only have made newer ones). Never follows a symbolic link; touches nothing
// else.
void remove_download_leftovers(const std::filesystem::path& folder,
                               std::chrono::system_clock::time_point older_than);

}  // namespace dovra::platform
