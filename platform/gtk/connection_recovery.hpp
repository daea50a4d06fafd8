#pragma once

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <memory>
#include <string>

#include "platform/app_identity.hpp"

namespace dovra::platform::gtk {

// Shows the built-in connection page in place of a page of the service that could not be
// reached: a load that fails for a network reason, or that waits for its answer longer than
// the answer time-out. The page is the failed load's error page, so the window's history
// holds the page that was asked for, once, and the page retries it by itself. When the system
// reports the network back, the page that was asked for is loaded again at once. Pages of
// other origins, and loads that fail for other reasons, keep the engine's behaviour.
class ConnectionRecovery {
 public:
  ConnectionRecovery(WebKitWebView* view, std::string label,
                     std::shared_ptr<const AppIdentity> identity, std::string service_origin,
                     std::chrono::milliseconds answer_timeout);
  ~ConnectionRecovery();
  ConnectionRecovery(const ConnectionRecovery&) = delete;
  ConnectionRecovery& operator=(const ConnectionRecovery&) = delete;

 private:
  struct Callbacks;

  void on_load_changed(WebKitLoadEvent event);
  bool on_load_failed(const char* failing_uri, const GError* error);
  void on_answer_timeout();
  void on_network_changed(bool available);
  void watch_answer();
  void stop_watching_answer();

  WebKitWebView* view_;  // outlives this object: the window lets go of this first
  std::string label_;
  std::shared_ptr<const AppIdentity> identity_;
  std::string service_origin_;
  std::chrono::milliseconds answer_timeout_;

  guint answer_timer_ = 0;
  bool main_request_sends_data_ = false;  // the main resource's request has a body (a POST)
  bool timed_out_ = false;                // the load was stopped because its answer did not come
  bool loading_page_ = false;             // the connection page is on its way
  bool showing_page_ = false;             // the connection page is the page shown
  int failures_in_a_row_ = 0;             // loads of the service that failed since one succeeded
  GNetworkMonitor* monitor_;              // the process's own, never released
  bool network_available_;
};

}  // namespace dovra::platform::gtk
