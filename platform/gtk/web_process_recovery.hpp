#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <string_view>

namespace dovra::platform::gtk {

// How many times a window may load its page again after its web process ended: at most
// `max_reloads` within any span of `span`. A page that takes its process down on every load
// would otherwise be reloaded for ever.
class ReloadBudget {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ReloadBudget(int max_reloads = 3, Clock::duration span = std::chrono::minutes(1));
  // Spends one reload at `now`; false (and nothing spent) when the budget is used up.
  bool take(Clock::time_point now);
  // Reloads spent within the span ending at `now`.
  int spent(Clock::time_point now);
  int max_reloads() const { return max_reloads_; }

 private:
  void forget_before(Clock::time_point now);

  int max_reloads_;
  Clock::duration span_;
  std::deque<Clock::time_point> taken_;
};

// The URL as it may go into a log record: without query and fragment, which can carry
// tokens.
std::string url_for_log(std::string_view url);

// The built-in page shown in place of a page whose web process keeps ending. `what_happened`
// is plain text; the "Try again" link loads `url` through the usual navigation policy.
std::string crash_page_html(std::string_view url, std::string_view what_happened);

}  // namespace dovra::platform::gtk
