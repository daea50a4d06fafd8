#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/presence/tray_menu.hpp"

namespace dovra::platform::gtk {

// The tray item's menu, offered on the session bus as com.canonical.dbusmenu, which tray hosts
// read and show themselves. Main thread only.
class TrayMenuObject {
 public:
  static constexpr const char* kPath = "/MenuBar";

  TrayMenuObject(std::string product, std::function<void(presence::TrayAction)> on_action);
  ~TrayMenuObject();
  TrayMenuObject(const TrayMenuObject&) = delete;
  TrayMenuObject& operator=(const TrayMenuObject&) = delete;

  Result<void> attach(GDBusConnection* bus);
  // Rebuilds the menu for the badge and tells hosts its layout changed.
  void show(const presence::Badge& badge);

 private:
  struct Calls;
  GVariant* layout_of(const presence::TrayMenuItem* item) const;
  const presence::TrayMenuItem* find(int id) const;
  void act(int id) const {
    if (find(id) && on_action_) on_action_(presence::tray_action(id));
  }

  std::string product_;
  std::function<void(presence::TrayAction)> on_action_;
  std::vector<presence::TrayMenuItem> items_;
  guint revision_ = 1;
  GDBusConnection* bus_ = nullptr;  // held while registered
  guint registration_ = 0;
};

}  // namespace dovra::platform::gtk
