#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/application.hpp"

namespace dovra::downloads {

// Where each download in progress is being written, keyed by its URL; one entry per URL.
class PendingDownloads {
 public:
  void record(const std::string& url, std::filesystem::path path);
  std::optional<std::filesystem::path> take(const std::string& url);
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::filesystem::path> paths_;
};

// The one table of the process, shared by every web view.
PendingDownloads& pending_downloads();

// Remembers where the download goes and lets it go ahead; the destination stays unchanged.
bool on_download_requested(PendingDownloads& pending, const platform::DownloadRequested& event);

// Reveals a finished file in the file manager, or logs that the download did not finish.
void on_download_finished(const platform::AppHandle& app, PendingDownloads& pending,
                          const platform::DownloadFinished& event);

// What the download indicator's buttons do with a finished file: open it with the user's
// default application for it, or show it in the file manager. `done` learns the outcome.
void open_download(const platform::AppHandle& app, const std::filesystem::path& path,
                   std::function<void(Result<void>)> done);
void reveal_download(const platform::AppHandle& app, const std::filesystem::path& path,
                     std::function<void(Result<void>)> done);

// The file: URL of an absolute path, every byte that could be read as anything else escaped.
std::string file_url(const std::filesystem::path& path);

}  // namespace dovra::downloads
