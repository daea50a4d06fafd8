#pragma once

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "support/result.hpp"

namespace dovra::platform::settings {

// Writes settings files on a thread of its own, so that the thread asking (the UI thread,
// in a key or dialog handler) never waits for the disk. Each file is replaced atomically
// (a temporary file in the same folder, flushed, renamed over it, then the folder flushed).
// Writes of the same file that are still waiting are coalesced: only the latest bytes are
// written. The thread starts with the first write; destroying the writer flushes it.
class SettingsWriter {
 public:
  // Told, on the writer thread, why a file could not be written.
  using OnFailure = std::function<void(const Error&)>;

  SettingsWriter() = default;
  ~SettingsWriter();
  SettingsWriter(const SettingsWriter&) = delete;
  SettingsWriter& operator=(const SettingsWriter&) = delete;

  // Queues the file's new bytes and returns at once.
  void write(std::filesystem::path file, std::string bytes, OnFailure on_failure = {});
  // Waits until everything queued is on disk or has failed: for the exit path, so that the
  // next run (a restart, say) reads what this one wrote.
  void flush();

 private:
  struct Pending {
    std::string bytes;
    OnFailure on_failure;
  };
  void run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::filesystem::path, Pending> pending_;
  bool writing_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace dovra::platform::settings
