/*
 * Keeps a small journal in an update's backup folder and uses it after an interruption to restore
 * the application folder and clear leftovers. Recovery scans the temporary folder for backups and
 * acts only on those this user owns whose journal names the same application. A backup without a
 * readable journal is skipped, so the journal has to be written before any folder moves. Restoring
 * comes before removing, because the backup folder may hold the previous bundle.
 */
#include "src/updates/recovery.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "support/fs/tree.hpp"

namespace dovra::updates {
namespace {

constexpr std::string_view kJournalHeading = "dovra-update-journal-1";
constexpr std::size_t kMaxJournalSize = 64 * 1024;

// Fields end with a NUL byte, which no path contains.
std::string journal_text(const SwapPlan& plan) {
  std::string text;
  // For /opt/a unpacked in /tmp/x the text is the heading, "/opt/a" and "/tmp/x", each ended by
  // NUL. The backup path is not stored, since the reader knows it from where it found the journal.
  for (const std::string& field :
       {std::string(kJournalHeading), plan.app.string(), plan.fresh.string()}) {
    text += field;
    text += '\0';
  }
  return text;
}

std::optional<SwapPlan> read_journal(const std::filesystem::path& backup) {
  // With O_NOFOLLOW a symbolic link in the journal's place fails to open and counts as no journal.
  int fd = open((backup / kJournalName).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text(kMaxJournalSize, '\0');
  ssize_t size = read(fd, text.data(), text.size());
  close(fd);
  if (size <= 0) return std::nullopt;
  text.resize(static_cast<std::size_t>(size));
  std::vector<std::string> fields;
  std::size_t start = 0;
  // Only text ended by NUL becomes a field, so a journal cut off inside its last path yields two
  // fields and is rejected below.
  for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
    fields.push_back(text.substr(start, end - start));
  }
  if (fields.size() != 3 || fields[0] != kJournalHeading) return std::nullopt;
  return SwapPlan{fields[1], fields[2], backup};
}

// lstat does not follow links, so a symbolic link to a folder fails the S_ISDIR test.
bool owned_folder(const std::filesystem::path& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == geteuid();
}

// Collects the paths first, so that recovery deletes nothing while the folder is being read. A
// folder that cannot be opened gives an empty list.
std::vector<std::filesystem::path> backup_folders(const std::filesystem::path& temp_folder) {
  std::vector<std::filesystem::path> found;
  DIR* dir = opendir(temp_folder.c_str());
  if (!dir) return found;
  while (dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name.starts_with(kBackupPrefix)) found.push_back(temp_folder / entry->d_name);
  }
  closedir(dir);
  return found;
}

}  // namespace

Result<void> write_journal(const SwapPlan& plan) {
  const auto path = plan.backup / kJournalName;
  // O_EXCL makes an existing journal an error instead of overwriting it.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return make_error("cannot write " + path.string() + ": " + std::strerror(errno));
  const auto text = journal_text(plan);
  bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // fsync stands left of && so that it runs even after a short write; either failure makes the
  // result false.
  written = fsync(fd) == 0 && written;
  close(fd);
  if (!written) return make_error("cannot write " + path.string());
  return {};
}

std::vector<std::string> recover_interrupted_install(const std::filesystem::path& app,
                                                     const std::filesystem::path& temp_folder) {
  std::vector<std::string> report;
  // Normalising works on the text alone, so it also works when the application folder is missing:
  // /opt/x/../a equals /opt/a.
  const auto wanted = app.lexically_normal();
  for (const auto& backup : backup_folders(temp_folder)) {
    if (!owned_folder(backup)) continue;
    auto plan = read_journal(backup);
    if (!plan || plan->app.lexically_normal() != wanted) continue;

    const auto previous = backup / kPreviousName;
    // An existing application folder is kept as it is, whichever bundle it holds; only the
    // leftovers are then removed.
    if (!fs::entry_exists(app)) {
      if (!fs::entry_exists(previous)) {
        report.push_back("an interrupted update left " + app.string() +
                         " missing and no previous version in " + backup.string());
        continue;
      }
      if (::rename(previous.c_str(), app.c_str()) != 0) {
        report.push_back("cannot put back " + app.string() + " from " + previous.string() +
                         " after an interrupted update: " + std::strerror(errno));
        // Skips the removal below, since this backup still holds the previous bundle and a later
        // start can try again.
        continue;
      }
      report.push_back("put back " + app.string() + " after an interrupted update");
    }
    // Only an extraction folder of ours beside the journal is removed.
    const auto fresh = plan->fresh;
    if (fresh.parent_path() == temp_folder &&
        fresh.filename().string().starts_with(kExtractPrefix) && owned_folder(fresh)) {
      (void)fs::remove_tree(fresh);
    }
    // Removed last because it holds the journal: if the process dies during the step above, the
    // next start can still find both folders.
    auto removed = fs::remove_tree(backup);
    report.push_back(removed ? "removed the folders of an interrupted update in " + backup.string()
                             : removed.error().message);
  }
  return report;
}

}  // namespace dovra::updates
