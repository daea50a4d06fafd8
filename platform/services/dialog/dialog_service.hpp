#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/application.hpp"
#include "platform/service.hpp"

namespace dovra::platform {

enum class MessageKind { info, warning, error };

enum class DialogButton { affirmative, cancel };

// A native message dialog: one affirmative button, and a cancelling one when it has a label.
struct MessageDialog {
  std::string title;
  std::string message;
  MessageKind kind = MessageKind::info;
  std::string affirmative_label = "OK";
  std::optional<std::string> cancel_label;
  DialogButton default_button = DialogButton::affirmative;
};

// Receives the answer once, on the main thread: true only for the affirmative button.
using DialogAnswer = std::function<void(bool affirmative)>;

// Native message dialogs, attached to the main window, else to the first window, else
// free-standing. Page dialogs are not this service's business: pages keep the web engine's
// own alert and confirm.
class DialogService : public Service {
 public:
  std::string_view name() const override { return "dialog"; }
  std::vector<std::string> page_commands() const override { return {"message", "open", "save"}; }
  Result<void> start(AppHandle& app) override;
  // Answers every dialog still open with false and closes it; later requests get false.
  void on_exit(AppHandle& app) override;

  // Main thread only. Returns at once; `answered` runs once, when the user answers (false
  // too when the dialog goes away unanswered).
  void show(const MessageDialog& dialog, DialogAnswer answered);
  // Any thread but the main one: shows the dialog on the main thread, which keeps running,
  // and waits for the answer. False when the dialog cannot be shown or the application ends
  // while it is open; called on the main thread it refuses at once (it would block the loop).
  bool show_blocking(const MessageDialog& dialog);

 protected:
  // The backend's part, on the main thread: puts the dialog up above `parent` (free-standing
  // without one) and calls `answered` once. A dialog dropped without an answer destroys
  // `answered`, which counts as false.
  virtual void present(const MessageDialog& dialog, const std::optional<Window>& parent,
                       DialogAnswer answered) = 0;
  // Takes down every dialog still open, without answering (the application is ending).
  virtual void dismiss_all() {}

 private:
  class Channel;
  std::optional<Window> parent_window() const;

  std::optional<AppHandle> app_;
  std::mutex mutex_;
  bool ended_ = false;
  std::vector<std::weak_ptr<Channel>> waiting_;
};

// Builds a message dialog step by step and shows it through the application's dialog
// service.
class MessageDialogBuilder {
 public:
  explicit MessageDialogBuilder(AppHandle app) : app_(std::move(app)) {}

  MessageDialogBuilder& title(std::string text);
  MessageDialogBuilder& message(std::string text);
  MessageDialogBuilder& kind(MessageKind kind);
  // Two buttons with these labels: the affirmative one and the cancelling one.
  MessageDialogBuilder& buttons(std::string affirmative, std::string cancel);
  MessageDialogBuilder& default_button(DialogButton button);
  const MessageDialog& dialog() const { return dialog_; }

  // See DialogService::show_blocking; false too when no dialog service is registered.
  bool show_blocking() const;

 private:
  AppHandle app_;
  MessageDialog dialog_;
};

}  // namespace dovra::platform
