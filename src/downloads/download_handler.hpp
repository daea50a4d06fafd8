#pragma once

#include <filesystem>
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

}  // namespace dovra::downloads
