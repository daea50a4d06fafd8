#pragma once

#include <functional>
#include <memory>
#include <thread>

namespace dovra::platform::gtk {

// Carries tasks from any thread to the main thread's GLib main context.
//
// The dispatcher is open from its creation: tasks posted before the event loop starts wait
// for it. When the loop has ended it is closed, so callers on other threads are released
// instead of waiting forever for a loop that no longer runs.
class MainThread {
 public:
  // The calling thread becomes the main thread.
  MainThread();
  ~MainThread();
  MainThread(const MainThread&) = delete;
  MainThread& operator=(const MainThread&) = delete;

  bool is_current() const { return std::this_thread::get_id() == main_thread_; }

  // Runs the task on the main thread and waits for it; on the main thread it runs at once.
  // Returns false when the task did not run because the dispatcher is closed.
  bool run_and_wait(const std::function<void()>& task);

  // Queues the task for the main thread without waiting, also when called on it. Returns
  // false (and destroys the task) when the dispatcher is closed.
  bool post(std::function<void()> task);

  void open();
  // Drops every queued task and releases their waiters.
  void close();

 private:
  struct Queue;
  std::thread::id main_thread_;
  std::shared_ptr<Queue> queue_;
};

}  // namespace dovra::platform::gtk
