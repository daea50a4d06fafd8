#include "platform/gtk/main_thread.hpp"

#include <glib.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace dovra::platform::gtk {

struct MainThread::Queue {
  // A waiter's view of its task; owned by the waiting caller, guarded by the mutex.
  struct Completion {
    bool done = false;
    bool ran = false;
  };
  struct Entry {
    std::function<void()> task;
    Completion* completion = nullptr;  // null for tasks nobody waits for
  };

  std::mutex mutex;
  std::condition_variable completed;
  bool open = true;
  std::deque<Entry> entries;

  // Runs the oldest task. Every queued task has a main-context source of its own; sources
  // whose task was dropped by close() find nothing to do.
  void run_one() {
    Entry entry;
    {
      std::lock_guard lock(mutex);
      if (entries.empty()) return;
      entry = std::move(entries.front());
      entries.pop_front();
    }
    entry.task();
    if (entry.completion) {
      std::lock_guard lock(mutex);
      entry.completion->done = true;
      entry.completion->ran = true;
    }
    completed.notify_all();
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

bool MainThread::run_and_wait(const std::function<void()>& task) {
  if (is_current()) {
    task();
    return true;
  }
  Queue::Completion completion;
  std::unique_lock lock(queue_->mutex);
  if (!queue_->open) return false;
  // The caller waits, so the task can be borrowed rather than copied.
  queue_->entries.push_back({[&task] { task(); }, &completion});
  Queue::schedule(queue_);
  queue_->completed.wait(lock, [&] { return completion.done; });
  return completion.ran;
}

bool MainThread::post(std::function<void()> task) {
  {
    std::lock_guard lock(queue_->mutex);
    if (queue_->open) {
      queue_->entries.push_back({std::move(task), nullptr});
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
  std::deque<Queue::Entry> dropped;
  {
    std::lock_guard lock(queue_->mutex);
    queue_->open = false;
    dropped.swap(queue_->entries);
    for (auto& entry : dropped) {
      if (entry.completion) entry.completion->done = true;
    }
  }
  queue_->completed.notify_all();
}

}  // namespace dovra::platform::gtk
