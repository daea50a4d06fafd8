/*
 * Follows a download from request to finish and hands its file to the desktop. The request hook
 * records the destination under the URL, and the finish hook takes that entry back, using its path
 * when the event brings none. Opening and revealing go through the opener service, and a missing
 * service is reported as an error through the same callback or log path as a failed attempt.
 */
#include "src/downloads/download_handler.hpp"

#include "platform/services/opener.hpp"
#include "support/log/log.hpp"
#include "support/log/targets.hpp"

namespace dovra::downloads {

void PendingDownloads::record(const std::string& url, std::filesystem::path path) {
  std::lock_guard lock(mutex_);
  // A second request for the same URL overwrites the first one's path.
  paths_[url] = std::move(path);
}

std::optional<std::filesystem::path> PendingDownloads::take(const std::string& url) {
  std::lock_guard lock(mutex_);
  auto found = paths_.find(url);
  if (found == paths_.end()) return std::nullopt;
  // Moved out before the erase, which destroys the stored path.
  auto path = std::move(found->second);
  paths_.erase(found);
  return path;
}

std::size_t PendingDownloads::size() const {
  std::lock_guard lock(mutex_);
  return paths_.size();
}

PendingDownloads& pending_downloads() {
  static PendingDownloads table;
  return table;
}

bool on_download_requested(PendingDownloads& pending, const platform::DownloadRequested& event) {
  pending.record(event.url, event.destination);
  return true;
}

void on_download_finished(const platform::AppHandle& app, PendingDownloads& pending,
                          const platform::DownloadFinished& event) {
  // Taken even when the download failed or the event carries its own path, so that no entry is
  // left behind for this URL.
  auto recorded = pending.take(event.url);
  const auto path = event.path ? event.path : recorded;
  if (!path || !event.success) {
    log::write(log::Level::warn, log::target::downloads,
               "download of " + event.url + " did not finish");
    return;
  }
  // Holds a copy of the path text, since the opener may report after this function has returned.
  auto log_failure = [given = path->string()](Result<void> outcome) {
    if (outcome) return;
    log::write(log::Level::warn, log::target::downloads,
               "could not reveal " + given + ": " + outcome.error().message);
  };
  auto* opener = app.service<platform::OpenerService>();
  if (opener == nullptr) {
    log_failure(make_error("no file manager is available"));
    return;
  }
  opener->reveal_item(*path, std::move(log_failure));
}

std::string file_url(const std::filesystem::path& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (const char c : path.string()) {
    // Unsigned, so that bytes from 0x80 up give an index of 0 to 15 below, never a negative one.
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                       (byte >= '0' && byte <= '9') ||
                       std::string_view("/-._~").find(c) != std::string_view::npos;
    if (plain) {
      url += c;
    } else {
      url += '%';
      url += kHex[byte >> 4];
      url += kHex[byte & 0xF];
    }
  }
  return url;
}

void open_download(const platform::AppHandle& app, const std::filesystem::path& path,
                   std::function<void(Result<void>)> done) {
  auto* opener = app.service<platform::OpenerService>();
  auto url = url::parse(file_url(path));
  if (opener == nullptr || !url) {
    // Here done is called before the function returns; otherwise it is passed on to the opener.
    done(make_error(opener ? "cannot name " + path.string() : "no opener is registered"));
    return;
  }
  opener->open_url(*url, std::move(done));
}

void reveal_download(const platform::AppHandle& app, const std::filesystem::path& path,
                     std::function<void(Result<void>)> done) {
  auto* opener = app.service<platform::OpenerService>();
  if (opener == nullptr) {
    done(make_error("no file manager is available"));
    return;
  }
  opener->reveal_item(path, std::move(done));
}

}  // namespace dovra::downloads
