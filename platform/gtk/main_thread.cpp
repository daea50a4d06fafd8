#include "platform/gtk/main_thread.hpp"

#include <glib.h>

#include <deque>
#include <mutex>
#include <utility>

namespace dovra::platform::gtk {

struct MainThread::Queue {
  std::mutex mutex;
  bool open = true;
  std::deque<std::function<void()>> tasks;

  // Runs the oldest task. Every queued task has a main-context source of its own; sources
  // whose task was dropped by close() find nothing to do.
  void run_one() {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex);
      if (tasks.empty()) return;
      task = std::move(tasks.front());
      tasks.pop_front();
    }
    task();
  }

  static void schedule(const std::shared_ptr<Queue>& queue) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::shared_ptr<Queue>*>(data))->run_one();
          return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<Queue>(queue),
        [](gpointer data) { delete static_cast<std::shared_ptr<Queue>*>(data); });
  }
};

MainThread::MainThread()
    : main_thread_(std::this_thread::get_id()), queue_(std::make_shared<Queue>()) {}

MainThread::~MainThread() { close(); }

bool MainThread::post(std::function<void()> task) {
  {
    std::lock_guard lock(queue_->mutex);
    if (queue_->open) {
      queue_->tasks.push_back(std::move(task));
      Queue::schedule(queue_);
      return true;
    }
  }
  return false;  // the task is destroyed out here, outside the lock
}

void MainThread::open() {
  std::lock_guard lock(queue_->mutex);
  queue_->open = true;
}

void MainThread::close() {
  std::deque<std::function<void()>> dropped;  // destroyed after the lock, releasing waiters
  std::lock_guard lock(queue_->mutex);
  queue_->open = false;
  dropped.swap(queue_->tasks);
}

}  // namespace dovra::platform::gtk
