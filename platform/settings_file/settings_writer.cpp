/*
 * Queues file contents by path and drains them on one background thread. A single condition
 * variable wakes both that thread and callers of flush, hence notify_all throughout.
 */
#include "platform/settings_file/settings_writer.hpp"

#include <utility>

#include "support/fs/atomic_file.hpp"

namespace dovra::platform::settings {

SettingsWriter::~SettingsWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  // The thread writes what is still queued before it ends.
  if (thread_.joinable()) thread_.join();
}

void SettingsWriter::write(std::filesystem::path file, std::string bytes, OnFailure on_failure) {
  {
    std::lock_guard lock(mutex_);
    pending_.insert_or_assign(std::move(file), Pending{std::move(bytes), std::move(on_failure)});
    // Checked under the lock, so two first writes cannot both start a thread.
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  changed_.notify_all();
}

void SettingsWriter::flush() {
  std::unique_lock lock(mutex_);
  // An empty queue is not enough: run takes the batch out before writing it, and writing_ covers
  // that gap.
  changed_.wait(lock, [this] { return pending_.empty() && !writing_; });
}

void SettingsWriter::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
    if (pending_.empty()) return;  // stopping, with nothing left
    auto batch = std::exchange(pending_, {});
    writing_ = true;
    // Unlocked, so callers can queue during disk work and on_failure may itself call write.
    lock.unlock();
    for (auto& [file, pending] : batch) {
      auto written = fs::write_file_atomically(file, pending.bytes);
      if (!written && pending.on_failure) pending.on_failure(written.error());
    }
    lock.lock();
    writing_ = false;
    changed_.notify_all();
  }
}

}  // namespace dovra::platform::settings
