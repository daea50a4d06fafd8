/*
 * Decides what follows the end of a web process and words the log record for it. ReloadBudget
 * counts reloads in a row from the load and end times it is given; recovery_after_end turns its
 * answer into a reload or a crash page. Times come in as arguments, so the code reads no clock.
 */
#include "platform/web_process_recovery.hpp"

#include "support/text/html.hpp"

namespace dovra::platform {

ReloadBudget::ReloadBudget(Limits limits) : limits_(limits) {}

void ReloadBudget::page_loaded(std::string_view page, Clock::time_point now) {
  // Loading the same page again keeps the count, since a reload ends up here too.
  if (page != page_) {
    page_ = page;
    spent_ = 0;
  }
  loaded_at_ = now;
}

// With the default limits, a page that keeps ending soon after loading is reloaded three times,
// with spent_ going 1, 2, 3; the fourth end returns false. If it had been up for 12 minutes before
// that end, the count would restart and the reload be number 1.
bool ReloadBudget::reload_after_end(std::string_view page, Clock::time_point now) {
  const bool stayed_up = loaded_at_ && now - *loaded_at_ >= limits_.stretch;
  if (page != page_ || stayed_up) {
    page_ = page;
    spent_ = 0;
  }
  // Each load vouches for one end only; an end before the next load finishes must not count the
  // old time.
  loaded_at_.reset();
  if (spent_ >= limits_.max_reloads) {
    // Giving up ends the sequence; a "Try again" starts a new one.
    page_.clear();
    spent_ = 0;
    return false;
  }
  ++spent_;
  return true;
}

RecoveryStep recovery_after_end(ReloadBudget& budget, std::string_view label, std::string_view url,
                                std::string_view how_it_ended, bool deliberate,
                                ReloadBudget::Clock::time_point now) {
  const std::string what =
      "the web process of window " + std::string(label) + " " + std::string(how_it_ended);
  const std::string where = url.empty() ? "" : " on " + url_for_log(url);
  // Nothing is loaded again after a deliberate end, nor without a page to load.
  if (deliberate || url.empty()) return {.log_message = what + where};

  const int max_reloads = budget.limits().max_reloads;
  if (budget.reload_after_end(url, now)) {
    return {.action = RecoveryStep::Action::reload,
            .log_message = what + where + "; loading the page again (" +
                           std::to_string(budget.spent()) + " of " + std::to_string(max_reloads) +
                           " in a row)"};
  }
  // The cast drops part minutes: a stretch of 90 seconds reads as 1.
  const auto minutes =
      std::chrono::duration_cast<std::chrono::minutes>(budget.limits().stretch).count();
  return {.action = RecoveryStep::Action::show_crash_page,
          .level = LogLevel::error,
          .log_message = what + where + "; it was loaded again " + std::to_string(max_reloads) +
                         " times in a row and never stayed up for " + std::to_string(minutes) +
                         " minutes, so the crash page is shown instead",
          .crash_page = crash_page_html(
              url, "The process showing this page " + std::string(how_it_ended) + ".")};
}

std::string url_for_log(std::string_view url) {
  // With neither character present, find_first_of gives npos and the whole string is kept;
  // "/a?b=1#c" becomes "/a".
  return std::string(url.substr(0, url.find_first_of("?#")));
}

std::string crash_page_html(std::string_view url, std::string_view what_happened) {
  // No script: the page must work whatever broke, and the link goes through the navigation
  // policy like any other.
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
         "<meta http-equiv=\"Content-Security-Policy\" "
         "content=\"default-src 'none'; style-src 'unsafe-inline'\">"
         "<title>This page stopped working</title>"
         "<style>body{font:16px system-ui,sans-serif;max-width:36em;margin:15vh auto;"
         "padding:0 1em;color:#222}a.button{display:inline-block;padding:.5em 1.2em;"
         "border-radius:6px;background:#2d5be3;color:#fff;text-decoration:none}</style>"
         "</head><body><h1>This page stopped working</h1><p id=\"what\">" +
         text::escape_html(what_happened) +
         "</p><p>It stopped working several times in a row, so it is no longer reloaded "
         "automatically.</p><p><a class=\"button\" id=\"try-again\" role=\"button\" href=\"" +
         text::escape_html(url) + "\">Try again</a></p></body></html>\n";
}

}  // namespace dovra::platform
