#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/services/opener.hpp"

namespace dovra::platform::headless {

// An opener that records what it was asked to open and can be told to fail. It completes
// every request at once, unless told to hold them until the test completes them.
class RecordingOpener final : public OpenerService {
 public:
  void open_url(const url::Url& url, OpenerCompletion done) override;
  void reveal_item(const std::filesystem::path& path, OpenerCompletion done) override;

  std::vector<std::string> opened() const;
  std::vector<std::filesystem::path> revealed() const;
  void fail_with(std::optional<std::string> message);
  void hold_completions(bool hold);
  // Completes the held requests in order with the outcome set now; returns how many.
  std::size_t complete_held();

 private:
  void finish(OpenerCompletion done);

  mutable std::mutex mutex_;
  std::vector<std::string> opened_;
  std::vector<std::filesystem::path> revealed_;
  std::optional<std::string> failure_;
  bool hold_ = false;
  std::vector<OpenerCompletion> held_;
};

}  // namespace dovra::platform::headless
