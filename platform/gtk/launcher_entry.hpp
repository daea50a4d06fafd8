#pragma once

#include <gio/gio.h>

#include <string>

#include "platform/presence/app_badge.hpp"

namespace dovra::platform::gtk {

// The count on the shell's launcher icon, for docks that read the launcher-entry signal
// (com.canonical.Unity.LauncherEntry: Dash to Dock, Plank, Plasma's task manager, ...).
// Each change is one Update signal; docks that start later ask with Query. A mark without a
// number shows as "urgent", the one thing such docks have for it. Main thread only.
class LauncherEntry {
 public:
  // desktop_file_id: the application's desktop entry, without ".desktop".
  explicit LauncherEntry(std::string desktop_file_id);
  ~LauncherEntry();
  LauncherEntry(const LauncherEntry&) = delete;
  LauncherEntry& operator=(const LauncherEntry&) = delete;

  // Serves Query on the bus and sends the badge set so far, if any.
  void attach(GDBusConnection* bus);
  void show(const presence::Badge& badge);

 private:
  static void on_method_call(GDBusConnection*, const char*, const char*, const char*,
                             const char* method, GVariant*, GDBusMethodInvocation* invocation,
                             gpointer data);
  GVariant* properties() const;
  void emit_update();

  std::string app_uri_;
  presence::Badge badge_;
  GDBusConnection* bus_ = nullptr;  // held while registered
  guint registration_ = 0;
};

}  // namespace dovra::platform::gtk
