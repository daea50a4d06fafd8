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
#include "platform/headless/headless_window.hpp"

namespace dovra::platform::headless {

enum class Operation {
  build,
  show,
  hide,
  unminimize,
  focus,
  load,
  minimize,
  set_inner_size,
  set_outer_position,
  set_maximized,
  set_fullscreen,
  set_decorations,
};

// The operations a backend was asked for; it may outlive the backend.
class OperationJournal {
 public:
  void add(std::string entry);
  std::vector<std::string> entries() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

// The thread that constructs it is the main thread until a thread calls run(), which then is.
// Like a real loop, tasks posted from other threads wait in a queue and run there, in order,
// while the loop runs; window operations and listeners run on the main thread only.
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
  // Acts as a display system that places windows itself (true by default).
  void set_can_position_windows(bool can);
  bool initialised() const;
  // Hands a page's command request to the application, as a web view's bridge would; on the
  // main thread, like every call below that acts on windows.
  void deliver_command(const CommandRequest& request, const CommandReply& reply);

  // The state of the last window built under that label, at this moment (none if none was
  // built). Any thread.
  std::optional<HeadlessWindowState> window_state(const std::string& label) const;
  // Scale factor of the windows built from now on (1 at first).
  void set_scale_factor(double scale_factor);

  // What the user does through the window manager, with the events a real window reports.
  // Acts like the user's close button: close_requested, then destroyed unless prevented.
  void user_close(const std::string& label);
  void user_minimize(const std::string& label);
  void user_move(const std::string& label, PhysicalPosition position);
  void user_resize(const std::string& label, PhysicalSize size);
  void user_maximize(const std::string& label, bool maximized);

  // AppBackend
  std::string_view platform_name() const override { return platform_name_; }
  Result<void> initialise(const BackendSetup& setup) override;
  bool is_main_thread() const override;
  Result<void> post(std::function<void()> task) override;
  Result<std::vector<Monitor>> monitors_impl() override;
  bool can_position_windows() const override;
  Result<std::shared_ptr<NativeWindow>> build_window_impl(WindowDescription description,
                                                          std::weak_ptr<WindowCore> core) override;
  int run(const std::function<void(RunEvent&)>& on_event) override;
  Result<void> request_exit(int code) override;
  // Recorded as "closed_to_background".
  void closed_to_background_impl() override;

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
  // Runs the user's action on the last window built under the label, on the main thread.
  template <class Action>
  void on_window(const std::string& label, Action action);

  mutable std::recursive_mutex mutex_;
  std::condition_variable_any wake_;
  std::thread::id main_thread_ = std::this_thread::get_id();
  std::string platform_name_;
  CommandHandler on_command_;
  bool initialised_ = false;
  std::shared_ptr<OperationJournal> journal_ = std::make_shared<OperationJournal>();
  std::map<Operation, std::deque<std::string>> failures_;
  std::shared_ptr<HeadlessWindow> last_built(const std::string& label) const;

  // The last window built under each label (also once destroyed).
  std::map<std::string, std::shared_ptr<HeadlessWindow>, std::less<>> built_;
  double scale_factor_ = 1;
  std::deque<RunEvent> queued_;
  std::deque<std::function<void()>> tasks_;
  std::deque<int> exit_requests_;
  bool closed_ = false;
  bool quit_when_idle_ = true;
  std::vector<Monitor> monitors_{Monitor{0, 0, 1920, 1080}};
  bool can_position_windows_ = true;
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

}  // namespace dovra::platform::headless
