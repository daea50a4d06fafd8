#pragma once

#include <gio/gio.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "platform/app_identity.hpp"
#include "platform/gtk/launcher_entry.hpp"
#include "platform/gtk/status_notifier.hpp"
#include "platform/presence/app_badge.hpp"
#include "platform/settings_file/settings_writer.hpp"
#include "support/glib/gobject_ptr.hpp"

namespace dovra::platform::gtk {

// What the presence may ask of the application.
struct PresenceActions {
  std::function<void()> show_main_window;  // the path a reopen takes
  std::function<void()> quit;              // as the quit shortcut: without asking
};

// How the running shell stays in reach on a Linux desktop: the pages' badge on the launcher
// icon and on the tray icon, and, where there is no tray, a notice the first time the main
// window is closed. Speaks to the desktop over the session bus, never waiting on it. Main
// thread only.
class DesktopPresence {
 public:
  // config_folder: where the notice's flag is kept; none keeps it for this run only.
  DesktopPresence(std::shared_ptr<const AppIdentity> identity,
                  std::optional<std::filesystem::path> config_folder,
                  std::shared_ptr<settings::SettingsWriter> writer, PresenceActions actions);
  ~DesktopPresence();
  DesktopPresence(const DesktopPresence&) = delete;
  DesktopPresence& operator=(const DesktopPresence&) = delete;

  // Asks for the session bus; everything below works before it arrives.
  void start();
  void show_badge(const presence::Badge& badge);
  // The main window was closed and the shell runs on.
  void closed_to_background();

 private:
  struct Calls;
  void on_bus(GDBusConnection* bus);
  void send_notice();
  void send_badge(const presence::Badge& badge);
  void on_notice_shown(std::uint32_t id);
  void on_notification_signal(const char* name, GVariant* parameters);

  std::shared_ptr<const AppIdentity> identity_;
  std::optional<std::filesystem::path> notice_file_;
  std::shared_ptr<settings::SettingsWriter> writer_;
  PresenceActions actions_;
  LauncherEntry launcher_;
  TrayIcon tray_;
  bool notice_shown_ = false;
  bool notice_sending_ = false;
  std::optional<std::uint32_t> notice_id_;

  glib::GObjectPtr<GCancellable> cancellable_;
  glib::GObjectPtr<GDBusConnection> bus_;
  bool bus_requested_ = false;
  // Badge changes are sent at most this often (ms); the latest one waits for the pause.
  static constexpr guint kBadgePause = 250;
  guint badge_timer_ = 0;
  std::optional<presence::Badge> waiting_badge_;
  bool close_waiting_ = false;  // a close came before the tray was known
  guint notification_signals_ = 0;
  std::shared_ptr<DesktopPresence*> alive_;
};

}  // namespace dovra::platform::gtk
