#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/types.hpp"

namespace dovra::platform {

// Decides, each time a window's web process ends, whether its page is loaded again. The page
// is loaded again at most `max_reloads` times in a row; a successful stretch in between, the
// same page loaded and up for `stretch`, starts the count anew, as does an end on another
// page. A page that crashes at once, or leaks its way to the memory limit within the stretch,
// is therefore not loaded for ever, however slowly it does so; one that worked for a good
// while before it ended is worth loading again.
class ReloadBudget {
 public:
  using Clock = std::chrono::steady_clock;
  struct Limits {
    int max_reloads = 3;
    // Long enough that a page reaching the 1-4 GiB process limit within it leaks
    // megabytes a second and would only do it again; short enough that a page that was
    // in use this long is loaded again rather than left.
    Clock::duration stretch = std::chrono::minutes(10);
  };

  ReloadBudget() : ReloadBudget(Limits{}) {}
  explicit ReloadBudget(Limits limits);

  // The page finished loading at `now`: a stretch begins.
  void page_loaded(std::string_view page, Clock::time_point now);
  // The process showing `page` ended at `now`. True: load it again (one reload spent).
  // False: the reloads are used up; the count starts anew for whatever is loaded next.
  bool reload_after_end(std::string_view page, Clock::time_point now);
  // Reloads spent since the last successful stretch.
  int spent() const { return spent_; }
  const Limits& limits() const { return limits_; }

 private:
  Limits limits_;
  std::string page_;
  std::optional<Clock::time_point> loaded_at_;
  int spent_ = 0;
};

// What to do once a window's web process has ended, and the log record that says so.
struct RecoveryStep {
  enum class Action { nothing, reload, show_crash_page };
  Action action = Action::nothing;
  LogLevel level = LogLevel::warn;
  std::string log_message;
  std::string crash_page;  // show_crash_page: the page's HTML
};

// The process of window `label` showing `url` (empty: none) ended as `how_it_ended` says
// ("crashed", completing "the web process ..."). A deliberate end is never answered with
// a reload.
RecoveryStep recovery_after_end(ReloadBudget& budget, std::string_view label, std::string_view url,
                                std::string_view how_it_ended, bool deliberate,
                                ReloadBudget::Clock::time_point now);

// The URL as it may go into a log record: without query and fragment, which can carry
// tokens.
std::string url_for_log(std::string_view url);

// The built-in page shown in place of a page whose web process keeps ending. `what_happened`
// is plain text; the "Try again" link loads `url` through the usual navigation policy.
std::string crash_page_html(std::string_view url, std::string_view what_happened);

}  // namespace dovra::platform
