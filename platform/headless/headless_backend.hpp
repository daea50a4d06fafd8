#pragma once

// An in-memory window platform for tests of the shell's logic: it records every window
// operation in order and can be told to fail any of them.

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/application.hpp"

namespace dovra::platform::headless {

enum class Operation { build, show, hide, unminimise, focus, load };

class HeadlessBackend;

// The operations a backend was asked for; it may outlive the backend.
class OperationJournal {
 public:
  void add(std::string entry);
  std::vector<std::string> entries() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

struct HeadlessWindowState {
  WindowDescription description;
  bool visible = false;
  bool minimised = false;
  bool focused = false;
  bool destroyed = false;
  std::optional<std::string> loaded_url;
  std::vector<WindowEventListener> listeners;
};

// The thread that constructs it is the main thread until a thread calls run(), which then is.
// Tasks posted from other threads wait in a queue and run there, in order.
class HeadlessBackend final : public AppBackend {
 public:
  explicit HeadlessBackend(std::string platform_name = "linux");
  ~HeadlessBackend() override;
  HeadlessBackend(const HeadlessBackend&) = delete;
  HeadlessBackend& operator=(const HeadlessBackend&) = delete;

  // Operations as "<operation> <label>", in the order they were asked for (failed ones too).
  std::vector<std::string> operations() const { return journal_->entries(); }
  std::shared_ptr<const OperationJournal> journal() const { return journal_; }
  // The next `times` operations of that kind fail with the message.
  void fail(Operation operation, std::string message, int times = 1);
  // Run events delivered by run() after ready, in order.
  void queue_event(RunEvent event);
  // With nothing left to do, run() acts as if the user quit (the default, for tests of the
  // shell's logic); without it, run() waits for tasks and exit requests like a real loop.
  void quit_when_idle(bool quit);
  void set_monitors(std::vector<Monitor> monitors);
  bool initialised() const;
  // Hands a page's command request to the application, as a web view's bridge would.
  void deliver_command(const CommandRequest& request, const CommandReply& reply);

  // The live state of a window built under that label (null if none was built).
  std::shared_ptr<HeadlessWindowState> window_state(const std::string& label) const;
  // Acts like the user's close button: close_requested, then destroyed unless prevented.
  void user_close(const std::string& label);
  void minimise(const std::string& label);

  // AppBackend
  std::string_view platform_name() const override { return platform_name_; }
  Result<void> initialise(const BackendSetup& setup) override;
  bool is_main_thread() const override;
  Result<void> post(std::function<void()> task) override;
  std::optional<Window> find_window(std::string_view label) override;
  std::vector<Window> windows() override;
  Result<std::vector<Monitor>> monitors() override;
  Result<Window> build_window(WindowDescription description) override;
  int run(const std::function<void(RunEvent&)>& on_event) override;
  Result<void> request_exit(int code) override;

  // Used by the windows it builds.
  Result<void> perform(Operation operation, const std::string& label);

 private:
  // What the loop does next, taken under the lock.
  struct Work {
    std::function<void()> task;
    std::optional<RunEvent> event;
    std::optional<std::optional<int>> exit_request;  // an exit, with or without a code
  };
  Work next_work(bool& quit_sent);
  void close_queue();

  mutable std::recursive_mutex mutex_;
  std::condition_variable_any wake_;
  std::thread::id main_thread_ = std::this_thread::get_id();
  std::string platform_name_;
  CommandHandler on_command_;
  bool initialised_ = false;
  std::shared_ptr<OperationJournal> journal_ = std::make_shared<OperationJournal>();
  std::map<Operation, std::deque<std::string>> failures_;
  std::map<std::string, std::shared_ptr<WindowBackend>, std::less<>> windows_;
  std::map<std::string, std::shared_ptr<HeadlessWindowState>, std::less<>> states_;
  std::deque<RunEvent> queued_;
  std::deque<std::function<void()>> tasks_;
  std::deque<int> exit_requests_;
  bool closed_ = false;
  bool quit_when_idle_ = true;
  std::vector<Monitor> monitors_{Monitor{0, 0, 1920, 1080}};
};

// A log service that keeps its records.
class RecordingLog final : public LogService {
 public:
  struct Record {
    LogLevel level;
    std::string target;
    std::string message;
  };
  void write(LogLevel level, std::string_view target, std::string_view message) override;
  std::vector<Record> records() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Record> records_;
};

// An opener that records what it was asked to open and can be told to fail.
class RecordingOpener final : public OpenerService {
 public:
  Result<void> open_url(const url::Url& url) override;
  Result<void> reveal_item(const std::filesystem::path& path) override;
  std::vector<std::string> opened() const;
  std::vector<std::filesystem::path> revealed() const;
  void fail_with(std::optional<std::string> message) { failure_ = std::move(message); }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> opened_;
  std::vector<std::filesystem::path> revealed_;
  std::optional<std::string> failure_;
};

}  // namespace dovra::platform::headless
