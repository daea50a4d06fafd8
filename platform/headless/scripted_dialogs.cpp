/*
 * Pairs each dialog with an answer. present() uses the next scripted answer or, if there is none,
 * parks the callback in open_ for answer() to take, oldest first.
 */
#include "platform/headless/scripted_dialogs.hpp"

namespace dovra::platform::headless {

void ScriptedDialogs::script(std::vector<bool> answers) {
  std::lock_guard lock(mutex_);
  // Added behind answers not yet used. Dialogs already open do not draw on the script.
  script_.insert(script_.end(), answers.begin(), answers.end());
}

bool ScriptedDialogs::answer(bool affirmative) {
  DialogAnswer answered;
  {
    std::lock_guard lock(mutex_);
    if (open_.empty()) return false;
    answered = std::move(open_.front());
    open_.pop_front();
  }
  // Called without the lock, as the callback may put up another dialog.
  answered(affirmative);
  return true;
}

void ScriptedDialogs::wait_shown(std::size_t count) {
  std::unique_lock lock(mutex_);
  // Dialogs already answered count too, since shown_ never shrinks.
  changed_.wait(lock, [&] { return shown_.size() >= count; });
}

std::vector<ScriptedDialogs::Shown> ScriptedDialogs::shown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

std::size_t ScriptedDialogs::open_count() const {
  std::lock_guard lock(mutex_);
  return open_.size();
}

void ScriptedDialogs::present(const MessageDialog& dialog, const std::optional<Window>& parent,
                              DialogAnswer answered) {
  std::optional<bool> scripted;
  {
    std::lock_guard lock(mutex_);
    shown_.push_back({dialog, parent ? std::optional(parent->label()) : std::nullopt});
    if (!script_.empty()) {
      scripted = script_.front();
      script_.pop_front();
    } else {
      open_.push_back(std::move(answered));
    }
  }
  changed_.notify_all();
  if (scripted) answered(*scripted);
}

void ScriptedDialogs::dismiss_all() {
  // These callbacks are destroyed uncalled, after the lock is released.
  std::deque<DialogAnswer> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(open_);
  }
}

}  // namespace dovra::platform::headless
