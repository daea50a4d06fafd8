#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dovra::test_service {

using Clock = std::chrono::steady_clock;

// One HTTP request as the service received it.
struct RecordedRequest {
  std::string method;
  std::string host;  // the Host header: tells localhost from 127.0.0.1
  std::string path;
  std::string query;
  std::string cookie;  // the Cookie header, empty when absent
  Clock::duration since_start{};
};

// One JSON report a page posted to /report.
struct PageReport {
  nlohmann::json body;
  Clock::duration since_start{};

  // The "page" member every report carries ("app", "frame", "child", ...).
  std::string page() const;
};

// Everything the service saw, shared between the server thread and the test. The waiting
// helpers look at entries from index `from` on, so a test can ask about "what came after".
class ServiceRecord {
 public:
  using RequestMatch = std::function<bool(const RecordedRequest&)>;
  using ReportMatch = std::function<bool(const PageReport&)>;

  void add(RecordedRequest request);
  void add(PageReport report);

  std::vector<RecordedRequest> requests() const;
  std::vector<PageReport> reports() const;
  std::size_t request_count() const;
  std::size_t report_count() const;

  std::optional<RecordedRequest> wait_for_request(const RequestMatch& match,
                                                  std::chrono::milliseconds timeout,
                                                  std::size_t from = 0) const;
  std::optional<RecordedRequest> wait_for_path(std::string_view path,
                                               std::chrono::milliseconds timeout,
                                               std::size_t from = 0) const;
  // True once `count` requests from index `from` on match.
  bool wait_for_request_count(const RequestMatch& match, std::size_t count,
                              std::chrono::milliseconds timeout, std::size_t from = 0) const;
  std::optional<PageReport> wait_for_report(const ReportMatch& match,
                                            std::chrono::milliseconds timeout,
                                            std::size_t from = 0) const;
  std::optional<PageReport> wait_for_page_report(std::string_view page,
                                                 std::chrono::milliseconds timeout,
                                                 std::size_t from = 0) const;

 private:
  // The first entry from index `from` on that matches, waiting for one up to the timeout.
  template <class Entry, class Match>
  std::optional<Entry> wait_for_first(const std::vector<Entry>& entries, const Match& match,
                                      std::chrono::milliseconds timeout, std::size_t from) const;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<RecordedRequest> requests_;
  std::vector<PageReport> reports_;
};

}  // namespace dovra::test_service
