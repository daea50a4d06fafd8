#include "platform/gtk/connection_recovery.hpp"

#include <libsoup/soup.h>

#include <optional>
#include <string_view>
#include <utility>

#include "platform/builtin_pages.hpp"
#include "platform/pages/connection_page.hpp"
#include "platform/web_process_recovery.hpp"
#include "support/log/log.hpp"
#include "support/log/targets.hpp"

namespace dovra::platform::gtk {
namespace {

// Failures of the network itself: the service refused or reset the connection, its name did
// not resolve, the connection timed out or broke. A cancelled load, a policy decision (a
// download, a refused navigation), an unknown scheme or a certificate the user must judge
// are not, and keep the engine's behaviour.
bool is_network_failure(const GError* error) {
  if (!error) return false;
  if (error->domain == WEBKIT_NETWORK_ERROR) {
    return error->code == WEBKIT_NETWORK_ERROR_FAILED ||
           error->code == WEBKIT_NETWORK_ERROR_TRANSPORT;
  }
  if (error->domain == G_IO_ERROR) return error->code != G_IO_ERROR_CANCELLED;
  return error->domain == G_RESOLVER_ERROR || error->domain == SOUP_SESSION_ERROR;
}

}  // namespace

struct ConnectionRecovery::Callbacks {
  static ConnectionRecovery& self(gpointer data) { return *static_cast<ConnectionRecovery*>(data); }

  static void load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    self(data).on_load_changed(event);
  }
  static gboolean load_failed(WebKitWebView*, WebKitLoadEvent, const char* failing_uri,
                              GError* error, gpointer data) {
    return self(data).on_load_failed(failing_uri, error) ? TRUE : FALSE;
  }
  static gboolean answer_timeout(gpointer data) {
    auto& recovery = self(data);
    recovery.answer_timer_ = 0;
    recovery.on_answer_timeout();
    return G_SOURCE_REMOVE;
  }
  static void resource_load_started(WebKitWebView* view, WebKitWebResource* resource,
                                    WebKitURIRequest* request, gpointer data) {
    if (resource != webkit_web_view_get_main_resource(view)) return;
    const char* method = webkit_uri_request_get_http_method(request);
    const std::string_view name = method ? method : "GET";
    self(data).main_request_sends_data_ = name != "GET" && name != "HEAD";
  }
  static void network_changed(GNetworkMonitor*, gboolean available, gpointer data) {
    self(data).on_network_changed(available != FALSE);
  }
};

ConnectionRecovery::ConnectionRecovery(WebKitWebView* view, std::string label,
                                       std::shared_ptr<const AppIdentity> identity,
                                       std::string service_origin,
                                       std::chrono::milliseconds answer_timeout)
    : view_(view),
      label_(std::move(label)),
      identity_(std::move(identity)),
      service_origin_(std::move(service_origin)),
      answer_timeout_(answer_timeout),
      monitor_(g_network_monitor_get_default()),
      network_available_(g_network_monitor_get_network_available(monitor_) != FALSE) {
  g_signal_connect(view_, "load-changed", G_CALLBACK(Callbacks::load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(Callbacks::load_failed), this);
  g_signal_connect(view_, "resource-load-started", G_CALLBACK(Callbacks::resource_load_started),
                   this);
  g_signal_connect(monitor_, "network-changed", G_CALLBACK(Callbacks::network_changed), this);
}

ConnectionRecovery::~ConnectionRecovery() {
  stop_watching_answer();
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(monitor_, this);
}

void ConnectionRecovery::on_load_changed(WebKitLoadEvent event) {
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      timed_out_ = false;
      stop_watching_answer();
      if (!loading_page_) watch_answer();
      return;
    case WEBKIT_LOAD_REDIRECTED:  // the time-out covers the whole way to an answer
      return;
    case WEBKIT_LOAD_COMMITTED:
      stop_watching_answer();
      showing_page_ = std::exchange(loading_page_, false);
      if (!showing_page_) failures_in_a_row_ = 0;
      return;
    case WEBKIT_LOAD_FINISHED:
      stop_watching_answer();
      return;
  }
}

bool ConnectionRecovery::on_load_failed(const char* failing_uri, const GError* error) {
  stop_watching_answer();
  if (std::exchange(loading_page_, false)) return false;
  const bool timed_out = std::exchange(timed_out_, false);
  if (!timed_out && !is_network_failure(error)) return false;
  const auto target = connection_target(failing_uri ? failing_uri : "", service_origin_);
  if (!target) return false;

  ++failures_in_a_row_;
  const auto first_retry = first_retry_delay(failures_in_a_row_);
  auto page = connection_page_html(*identity_, *target, first_retry);
  const std::string reason =
      timed_out ? "no answer within " + std::to_string(answer_timeout_.count()) + " ms"
                : std::string(error && error->message ? error->message : "failed");
  if (!page) {
    log::write(log::Level::error, log::target::window,
               "window " + label_ + " could not reach " + url_for_log(*target) + " (" + reason +
                   ") and has no connection page: " + page.error().message);
    return false;
  }
  log::write(log::Level::warn, log::target::window,
             "window " + label_ + " could not reach " + url_for_log(*target) + " (" + reason +
                 "); showing the connection page, first retry in " +
                 std::to_string(first_retry.count()) + " ms");
  loading_page_ = true;
  // As the failed load's error page: the history keeps the page that was asked for, once,
  // and its relative references are the built-in pages'.
  const std::string base = builtin_page_url(kConnectionPagePath);
  webkit_web_view_load_alternate_html(view_, page->c_str(), target->c_str(), base.c_str());
  return true;
}

void ConnectionRecovery::watch_answer() {
  answer_timer_ =
      g_timeout_add(static_cast<guint>(answer_timeout_.count()), Callbacks::answer_timeout, this);
}

void ConnectionRecovery::stop_watching_answer() {
  if (answer_timer_) g_source_remove(std::exchange(answer_timer_, 0));
}

void ConnectionRecovery::on_answer_timeout() {
  // A hang is the service's only when the load is on its way to the service (after any
  // redirects). The view's own address may still be empty on a first load; the main resource
  // has it.
  WebKitWebResource* main = webkit_web_view_get_main_resource(view_);
  const char* uri = main ? webkit_web_resource_get_uri(main) : webkit_web_view_get_uri(view_);
  if (!uri || !connection_target(uri, service_origin_)) return;
  // A form's upload or a slow report may take longer than any answer time; stopping it would
  // lose what was sent. Only a network failure shows the page for those.
  if (main_request_sends_data_) return;
  // The engine then reports the load as failed (cancelled), which shows the page.
  timed_out_ = true;
  webkit_web_view_stop_loading(view_);
}

void ConnectionRecovery::on_network_changed(bool available) {
  const bool came_back = available && !network_available_;
  network_available_ = available;
  if (!came_back || !showing_page_) return;
  log::write(log::Level::info, log::target::window,
             "window " + label_ + ": the network is back; loading the page again");
  failures_in_a_row_ = 0;
  // Reloading the error page loads the page that failed.
  webkit_web_view_reload(view_);
}

}  // namespace dovra::platform::gtk
