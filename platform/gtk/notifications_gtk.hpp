#pragma once

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/app_identity.hpp"
#include "support/glib/gobject_ptr.hpp"

namespace dovra::platform::gtk {

// Shows the pages' notifications on the desktop through its notification service
// (org.freedesktop.Notifications on the session bus), with the application's name and icon.
// Clicking one brings its window forward and tells the page. Every bus call is asynchronous.
// Main thread only.
class DesktopNotifier {
 public:
  explicit DesktopNotifier(std::shared_ptr<const AppIdentity> identity);
  ~DesktopNotifier();
  DesktopNotifier(const DesktopNotifier&) = delete;
  DesktopNotifier& operator=(const DesktopNotifier&) = delete;

  // Shows the view's notifications; bring_forward shows and focuses the view's window.
  // allowed: whether the page may show one now; none lets every notification through.
  void connect(WebKitWebView* view, std::function<void()> bring_forward,
               std::function<bool(WebKitWebView*)> allowed = {});

 private:
  struct Callbacks;
  struct Shown;    // a notification on the desktop, by the service's id
  struct Waiting;  // a notification waiting for the bus or for its id
  void show(WebKitNotification* notification, const std::function<void()>& bring_forward);
  void send(std::shared_ptr<Waiting> waiting);
  void on_bus(GDBusConnection* connection);
  void on_shown(const std::shared_ptr<Waiting>& waiting, std::uint32_t id);
  void on_signal(const char* signal, GVariant* parameters);
  void close_on_desktop(WebKitNotification* notification);
  void forget_notification(WebKitNotification* notification);

  std::shared_ptr<const AppIdentity> identity_;
  glib::GObjectPtr<GCancellable> cancellable_;
  glib::GObjectPtr<GDBusConnection> bus_;
  bool bus_requested_ = false;
  bool bus_failed_ = false;
  guint signal_subscription_ = 0;
  std::deque<std::shared_ptr<Waiting>> waiting_for_bus_;
  std::vector<std::shared_ptr<Waiting>> sending_;  // sent, their ids not known yet
  std::map<std::uint32_t, std::shared_ptr<Shown>> shown_;
  // Both sides alive: a handle that goes null when this notifier is destroyed.
  std::shared_ptr<DesktopNotifier*> alive_;
};

}  // namespace dovra::platform::gtk
