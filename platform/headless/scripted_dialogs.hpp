#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/services/dialog/dialog_service.hpp"

namespace dovra::platform::headless {

// A dialog service for tests: it records every dialog put up, with the label of the window it
// was attached to, and answers from a script. Without a scripted answer a dialog stays open
// until the test answers it.
class ScriptedDialogs final : public DialogService {
 public:
  struct Shown {
    MessageDialog dialog;
    std::optional<std::string> parent;  // label of the window it was attached to
  };

  // The answers for the next dialogs, in order.
  void script(std::vector<bool> answers);
  // Answers the oldest open dialog; false when none is open.
  bool answer(bool affirmative);
  // Waits until `count` dialogs have been put up.
  void wait_shown(std::size_t count);

  std::vector<Shown> shown() const;
  std::size_t open_count() const;

 protected:
  void present(const MessageDialog& dialog, const std::optional<Window>& parent,
               DialogAnswer answered) override;
  void dismiss_all() override;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<bool> script_;
  std::vector<Shown> shown_;
  std::deque<DialogAnswer> open_;
};

}  // namespace dovra::platform::headless
