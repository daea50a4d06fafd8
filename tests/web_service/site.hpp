#pragma once

#include <libsoup/soup.h>

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/web_service/record.hpp"

namespace dovra::test_service {

// Actions for the app page, handed out one per /poll in the order they were queued.
class ActionQueue {
 public:
  void push(std::string action);
  std::optional<std::string> pop();

 private:
  std::mutex mutex_;
  std::deque<std::string> actions_;
};

// Answers every request of the service and writes it into the record.
class Site {
 public:
  Site(ServiceRecord& record, ActionQueue& actions, Clock::time_point started);

  // Called on the server thread for each request.
  void respond(SoupServerMessage* message);

  // The status /icon.svg answers with; the icon comes with it whatever the status.
  void set_icon_status(guint status) { icon_status_ = status; }
  // While set, /app answers with a redirect to a local file, as a hostile server might.
  void set_app_redirects_to_local_file(bool on) { app_redirects_to_local_file_ = on; }
  // Requests for the path are recorded but left unanswered until it is released; releasing
  // answers those waiting, and later ones at once. Any thread.
  void hold(std::string path);
  void release(const std::string& path);
  // How many requests for the path wait now.
  std::size_t held_count(const std::string& path);
  // Once the server has stopped: forgets the requests it held (their connections are gone).
  void drop_held();

 private:
  void record_request(SoupServerMessage* message);
  void receive_report(SoupServerMessage* message);
  void answer_poll(SoupServerMessage* message);
  void answer(SoupServerMessage* message);
  void send_first_part(SoupServerMessage* message);
  // Sends /app/files/large.bin a little at a time, as a slow connection would.
  static void send_slowly(SoupServerMessage* message);
  // True when the request was put aside; on the server thread.
  bool held_back(SoupServerMessage* message);

  ServiceRecord& record_;
  ActionQueue& actions_;
  Clock::time_point started_;
  std::atomic<guint> icon_status_ = SOUP_STATUS_OK;
  std::atomic<bool> app_redirects_to_local_file_ = false;
  std::mutex held_mutex_;
  std::set<std::string, std::less<>> held_paths_;
  std::map<std::string, std::vector<SoupServerMessage*>, std::less<>> held_requests_;
  GMainContext* server_context_ = nullptr;
};

}  // namespace dovra::test_service
