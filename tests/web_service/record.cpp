/*
 * Collects requests and page reports from one thread and lets another read them or wait for them.
 * Both add() overloads append under mutex_ and then signal changed_; the wait helpers sleep on
 * that same condition variable and search again after a signal. Readers get copies, so nothing
 * they hold points into the vectors while these grow.
 */
#include "tests/web_service/record.hpp"

namespace dovra::test_service {

namespace {

// The caller must hold mutex_, since another thread may be adding entries. A from at or past the
// end, such as 1 with one entry, searches nothing and gives nullopt.
template <class Entry, class Match>
std::optional<Entry> find_from(const std::vector<Entry>& entries, const Match& match,
                               std::size_t from) {
  for (std::size_t i = from; i < entries.size(); ++i) {
    if (match(entries[i])) return entries[i];
  }
  return std::nullopt;
}

}  // namespace

// A body without a string "page" gives an empty name instead of an exception.
std::string PageReport::page() const {
  const auto found = body.find("page");
  if (found == body.end() || !found->is_string()) return {};
  return found->get<std::string>();
}

void ServiceRecord::add(RecordedRequest request) {
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
  }
  // All waiters are woken because requests and reports share changed_, and waiters may be checking
  // different conditions.
  changed_.notify_all();
}

void ServiceRecord::add(PageReport report) {
  {
    std::lock_guard lock(mutex_);
    reports_.push_back(std::move(report));
  }
  changed_.notify_all();
}

std::vector<RecordedRequest> ServiceRecord::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<PageReport> ServiceRecord::reports() const {
  std::lock_guard lock(mutex_);
  return reports_;
}

std::size_t ServiceRecord::request_count() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

std::size_t ServiceRecord::report_count() const {
  std::lock_guard lock(mutex_);
  return reports_.size();
}

template <class Entry, class Match>
std::optional<Entry> ServiceRecord::wait_for_first(const std::vector<Entry>& entries,
                                                   const Match& match,
                                                   std::chrono::milliseconds timeout,
                                                   std::size_t from) const {
  // wait_for checks the condition before it sleeps, so an entry already recorded is found at once.
  // match runs with mutex_ held and must not call back into the record, which would lock the same
  // mutex again.
  std::unique_lock lock(mutex_);
  std::optional<Entry> found;
  changed_.wait_for(lock, timeout, [&] {
    found = find_from(entries, match, from);
    return found.has_value();
  });
  return found;
}

std::optional<RecordedRequest> ServiceRecord::wait_for_request(const RequestMatch& match,
                                                               std::chrono::milliseconds timeout,
                                                               std::size_t from) const {
  return wait_for_first(requests_, match, timeout, from);
}

std::optional<RecordedRequest> ServiceRecord::wait_for_path(std::string_view path,
                                                            std::chrono::milliseconds timeout,
                                                            std::size_t from) const {
  return wait_for_request([path](const RecordedRequest& r) { return r.path == path; }, timeout,
                          from);
}

bool ServiceRecord::wait_for_request_count(const RequestMatch& match, std::size_t count,
                                           std::chrono::milliseconds timeout,
                                           std::size_t from) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] {
    // Counted afresh at each check, from index from on; a count of 0 is met at once.
    std::size_t matching = 0;
    for (std::size_t i = from; i < requests_.size(); ++i) matching += match(requests_[i]) ? 1 : 0;
    return matching >= count;
  });
}

std::optional<PageReport> ServiceRecord::wait_for_report(const ReportMatch& match,
                                                         std::chrono::milliseconds timeout,
                                                         std::size_t from) const {
  return wait_for_first(reports_, match, timeout, from);
}

std::optional<PageReport> ServiceRecord::wait_for_page_report(std::string_view page,
                                                              std::chrono::milliseconds timeout,
                                                              std::size_t from) const {
  return wait_for_report([page](const PageReport& r) { return r.page() == page; }, timeout, from);
}

}  // namespace dovra::test_service
