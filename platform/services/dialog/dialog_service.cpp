/*
 * Shows message dialogs on the main thread and lets other threads wait for the answer. A blocking
 * call registers a Channel, posts a task that calls show, and sleeps until the channel is settled.
 * The answer comes from the dialog, from a Settler destroyed unanswered, or from on_exit, and the
 * first one counts. The mutex guards the ended flag and the list of waiting channels, so a request
 * is either refused or seen by on_exit.
 */
#include "platform/services/dialog/dialog_service.hpp"

#include <algorithm>
#include <condition_variable>

namespace dovra::platform {

// The waiting thread's end of one dialog: the first answer wins.
class DialogService::Channel {
 public:
  void settle(bool answer) {
    {
      std::lock_guard lock(mutex_);
      if (answer_) return;
      answer_ = answer;
    }
    settled_.notify_all();
  }
  bool wait() {
    std::unique_lock lock(mutex_);
    // The predicate covers an answer that came before the wait began, as well as spurious
    // wake-ups.
    settled_.wait(lock, [&] { return answer_.has_value(); });
    return *answer_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable settled_;
  std::optional<bool> answer_;
};

namespace {

// Held by whatever carries the answer to the main thread and back: if that is destroyed
// without an answer (a task the ended loop dropped, a dialog destroyed with its window),
// the waiting thread is released with false instead of waiting forever.
template <class Channel>
struct Settler {
  explicit Settler(std::shared_ptr<Channel> waiting) : channel(std::move(waiting)) {}
  // After a real answer this changes nothing, since settle ignores later calls.
  ~Settler() { channel->settle(false); }
  Settler(const Settler&) = delete;
  Settler& operator=(const Settler&) = delete;
  std::shared_ptr<Channel> channel;
};

}  // namespace

Result<void> DialogService::start(AppHandle& app) {
  app_ = app;
  return {};
}

void DialogService::on_exit(AppHandle& /*app*/) {
  std::vector<std::shared_ptr<Channel>> open;
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    // A channel that has expired belongs to a call that already returned. Strong references keep
    // the others alive until they are settled outside the lock.
    for (auto& weak : waiting_) {
      if (auto channel = weak.lock()) open.push_back(std::move(channel));
    }
    waiting_.clear();
  }
  for (auto& channel : open) channel->settle(false);
  // Waiting threads already have their false, so answers dropped while dialogs close cannot alter
  // the result.
  dismiss_all();
}

std::optional<Window> DialogService::parent_window() const {
  if (!app_) return std::nullopt;
  if (auto main = app_->get_window("main")) return main;
  auto windows = app_->windows();
  if (windows.empty()) return std::nullopt;
  return windows.front();
}

void DialogService::show(const MessageDialog& dialog, DialogAnswer answered) {
  {
    std::lock_guard lock(mutex_);
    // Catches a task that was posted before the exit but runs after it.
    if (ended_) {
      answered(false);
      return;
    }
  }
  present(dialog, parent_window(), std::move(answered));
}

bool DialogService::show_blocking(const MessageDialog& dialog) {
  if (!app_ || app_->is_main_thread()) return false;
  auto channel = std::make_shared<Channel>();
  {
    std::lock_guard lock(mutex_);
    if (ended_) return false;
    // Finished calls do not remove their own entry, so each new call sweeps out the expired ones.
    std::erase_if(waiting_, [](const auto& weak) { return weak.expired(); });
    waiting_.push_back(channel);
  }
  // std::function needs a copyable callable and Settler cannot be copied, hence the shared
  // pointer; the last copy to go settles the channel.
  auto settler = std::make_shared<Settler<Channel>>(channel);
  // The settler is moved, not copied: a reference kept by this thread would stop the destructor
  // from running while it waits. The dialog is copied because on_exit can release the caller
  // before the task runs.
  auto posted = app_->post([this, dialog, settler = std::move(settler)]() mutable {
    show(dialog, [settler](bool affirmative) { settler->channel->settle(affirmative); });
  });
  if (!posted) return false;
  return channel->wait();
}

MessageDialogBuilder& MessageDialogBuilder::title(std::string text) {
  dialog_.title = std::move(text);
  return *this;
}

MessageDialogBuilder& MessageDialogBuilder::message(std::string text) {
  dialog_.message = std::move(text);
  return *this;
}

MessageDialogBuilder& MessageDialogBuilder::kind(MessageKind kind) {
  dialog_.kind = kind;
  return *this;
}

// Giving cancel_label a value is what adds the second button; by default there is only the
// affirmative one.
MessageDialogBuilder& MessageDialogBuilder::buttons(std::string affirmative, std::string cancel) {
  dialog_.affirmative_label = std::move(affirmative);
  dialog_.cancel_label = std::move(cancel);
  return *this;
}

MessageDialogBuilder& MessageDialogBuilder::default_button(DialogButton button) {
  dialog_.default_button = button;
  return *this;
}

bool MessageDialogBuilder::show_blocking() const {
  auto* service = app_.service<DialogService>();
  return service != nullptr && service->show_blocking(dialog_);
}

}  // namespace dovra::platform
