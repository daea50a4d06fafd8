/*
 * Records each request and passes its completion to finish(), which calls it at once or keeps it
 * for complete_held(). One mutex guards all the state and is released before a completion runs.
 */
#include "platform/headless/recording_opener.hpp"

namespace dovra::platform::headless {

void RecordingOpener::open_url(const url::Url& url, OpenerCompletion done) {
  {
    std::lock_guard lock(mutex_);
    opened_.push_back(url.href());
  }
  finish(std::move(done));
}

void RecordingOpener::reveal_item(const std::filesystem::path& path, OpenerCompletion done) {
  {
    std::lock_guard lock(mutex_);
    revealed_.push_back(path);
  }
  finish(std::move(done));
}

void RecordingOpener::finish(OpenerCompletion done) {
  std::unique_lock lock(mutex_);
  // A held completion stores no outcome; that is decided when complete_held() runs.
  if (hold_) {
    held_.push_back(std::move(done));
    return;
  }
  Result<void> outcome = failure_ ? Result<void>(make_error(*failure_)) : Result<void>();
  lock.unlock();  // the completion may call back into the opener
  if (done) done(std::move(outcome));
}

std::size_t RecordingOpener::complete_held() {
  std::unique_lock lock(mutex_);
  // Taken out of the member first, so a request made by a completion and held again waits for the
  // next call and is not counted in this one.
  auto held = std::move(held_);
  held_.clear();
  const Result<void> outcome = failure_ ? Result<void>(make_error(*failure_)) : Result<void>();
  lock.unlock();
  for (auto& done : held) {
    if (done) done(outcome);
  }
  return held.size();
}

std::vector<std::string> RecordingOpener::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

std::vector<std::filesystem::path> RecordingOpener::revealed() const {
  std::lock_guard lock(mutex_);
  return revealed_;
}

void RecordingOpener::fail_with(std::optional<std::string> message) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(message);
}

// Turning holding off does not complete requests already held; complete_held() still has to be
// called.
void RecordingOpener::hold_completions(bool hold) {
  std::lock_guard lock(mutex_);
  hold_ = hold;
}

}  // namespace dovra::platform::headless
