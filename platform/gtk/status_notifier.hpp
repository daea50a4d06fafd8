#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/app_identity.hpp"
#include "platform/gtk/tray_menu_dbus.hpp"
#include "platform/presence/background_notice.hpp"
#include "support/glib/gobject_ptr.hpp"

namespace dovra::platform::gtk {

// The shell's tray icon: a StatusNotifierItem (org.kde.StatusNotifierItem) with its menu,
// registered with the desktop's StatusNotifierWatcher whenever one is on the bus and reports a
// host. The count shows as the item's title and tooltip, as its label beside the icon (the
// Ayatana extension, read by GNOME's AppIndicator extension and Ayatana hosts), and as the
// "NeedsAttention" status (Plasma then keeps the item out of its hidden area). Main thread
// only.
class TrayIcon {
 public:
  TrayIcon(std::shared_ptr<const AppIdentity> identity,
           std::function<void(presence::TrayAction)> on_action,
           std::function<void(presence::Presence)> on_presence);
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // Offers the item on the bus and watches for the watcher.
  void attach(GDBusConnection* bus);
  void show(const presence::Badge& badge);
  presence::Presence presence() const;
  // Still learning whether a tray shows the item: the watcher, the host or the registration
  // has not answered yet.
  bool settling() const;

 private:
  struct Calls;
  void on_name_owned(bool owned);
  void on_watcher(bool present);
  void check_host();
  void on_host(bool registered);
  void register_item();
  void on_item_registered(bool registered);
  void tell_presence();
  GVariant* property(std::string_view name) const;
  void emit(const char* signal, GVariant* parameters);

  std::shared_ptr<const AppIdentity> identity_;
  std::function<void(presence::TrayAction)> on_action_;
  std::function<void(presence::Presence)> on_presence_;
  TrayMenuObject menu_;
  presence::Badge badge_;
  std::string bus_name_;
  std::string icon_name_;

  glib::GObjectPtr<GDBusConnection> bus_;
  glib::GObjectPtr<GCancellable> cancellable_;
  guint registration_ = 0;
  guint owner_ = 0;
  guint watch_ = 0;
  guint host_signals_ = 0;
  bool name_owned_ = false;
  bool watcher_present_ = false;
  bool host_registered_ = false;
  bool item_registered_ = false;
  bool watcher_known_ = false;
  bool name_known_ = false;
  int calls_in_flight_ = 0;
  presence::Presence told_ = presence::Presence::none;
  bool told_settled_ = false;
  std::shared_ptr<TrayIcon*> alive_;
};

}  // namespace dovra::platform::gtk
