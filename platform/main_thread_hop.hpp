#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "support/result.hpp"

namespace dovra::platform {

inline constexpr std::string_view kApplicationEnded = "the application has ended";

// A backend's queue of tasks for its main thread: the one primitive every hop is built on.
class MainThreadQueue {
 public:
  virtual ~MainThreadQueue() = default;
  // Any thread.
  virtual bool is_main_thread() const = 0;
  // Queues the task for the main thread without waiting, also when called on it; an error
  // when it cannot run any more (the loop has ended). A task dropped unrun is destroyed.
  virtual Result<void> post(std::function<void()> task) = 0;
};

namespace detail {

// The waiting caller's end of a task sent to the main thread.
template <class T>
class Pending {
 public:
  void settle(Result<T> result) {
    {
      std::lock_guard lock(mutex_);
      if (result_) return;
      result_.emplace(std::move(result));
    }
    settled_.notify_all();
  }
  Result<T> wait() {
    std::unique_lock lock(mutex_);
    settled_.wait(lock, [&] { return result_.has_value(); });
    return std::move(*result_);
  }

 private:
  std::mutex mutex_;
  std::condition_variable settled_;
  std::optional<Result<T>> result_;
};

// The task as the main thread holds it. Destroyed without having run (the loop ended), it
// releases the caller with an error.
template <class T, class F>
class Ticket {
 public:
  Ticket(std::shared_ptr<Pending<T>> pending, F f)
      : pending_(std::move(pending)), f_(std::move(f)) {}
  ~Ticket() { pending_->settle(make_error(std::string(kApplicationEnded))); }
  Ticket(const Ticket&) = delete;
  Ticket& operator=(const Ticket&) = delete;

  void run() {
    if constexpr (std::is_void_v<T>) {
      f_();
      pending_->settle(Result<void>());
    } else {
      pending_->settle(Result<T>(f_()));
    }
  }

 private:
  std::shared_ptr<Pending<T>> pending_;
  F f_;
};

}  // namespace detail

// Runs f on the queue's main thread and returns its value; on the main thread it runs at
// once. An error when the loop has ended or ends before f could run.
template <class F>
auto invoke_on(MainThreadQueue& queue, F f) -> Result<std::invoke_result_t<F&>> {
  using T = std::invoke_result_t<F&>;
  if (queue.is_main_thread()) {
    if constexpr (std::is_void_v<T>) {
      f();
      return Result<void>();
    } else {
      return Result<T>(f());
    }
  }
  auto pending = std::make_shared<detail::Pending<T>>();
  auto ticket = std::make_shared<detail::Ticket<T, F>>(pending, std::move(f));
  auto posted = queue.post([ticket] { ticket->run(); });
  ticket.reset();  // from here on only the queued task owns it
  if (!posted) return posted.error();
  return pending->wait();
}

// The application's way onto its main thread, shared with its windows, which may outlive
// the backend: once closed every hop fails.
class MainThreadHop {
 public:
  explicit MainThreadHop(MainThreadQueue& queue) : queue_(&queue) {}

  bool is_main_thread() const {
    std::lock_guard lock(mutex_);
    return queue_ && queue_->is_main_thread();
  }
  Result<void> post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    if (!queue_) return make_error(std::string(kApplicationEnded));
    return queue_->post(std::move(task));
  }
  template <class F>
  auto invoke(F f) -> Result<std::invoke_result_t<F&>> {
    Forward forward(*this);
    return invoke_on(forward, std::move(f));
  }
  // The backend is going.
  void close() {
    std::lock_guard lock(mutex_);
    queue_ = nullptr;
  }

 private:
  // The queue as invoke_on sees it, so that a closed hop fails like an ended loop.
  struct Forward final : MainThreadQueue {
    explicit Forward(MainThreadHop& to) : hop(to) {}
    bool is_main_thread() const override { return hop.is_main_thread(); }
    Result<void> post(std::function<void()> task) override { return hop.post(std::move(task)); }
    MainThreadHop& hop;
  };

  mutable std::mutex mutex_;
  MainThreadQueue* queue_;
};

}  // namespace dovra::platform
