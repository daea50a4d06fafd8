#pragma once

#include <functional>
#include <memory>
#include <thread>

namespace dovra::platform::gtk {

// Carries tasks from any thread to the main thread's GLib main context: the queue under the
// platform core's hop (see platform/main_thread_hop.hpp).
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

  // Queues the task for the main thread without waiting, also when called on it. Returns
  // false (and destroys the task) when the dispatcher is closed.
  bool post(std::function<void()> task);

  void open();
  // Drops every queued task, which releases whoever waits for it.
  void close();

 private:
  struct Queue;
  std::thread::id main_thread_;
  std::shared_ptr<Queue> queue_;
};

}  // namespace dovra::platform::gtk
