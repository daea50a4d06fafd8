/*
 * Passes badges to the launcher and the tray, and tells the user once, by a desktop notification,
 * that the shell keeps running after its window closes. start() asks for the session bus without
 * blocking, and on_bus then attaches both outlets and listens for clicks on the notification. A
 * close that comes before the bus or the tray's state is known is remembered in close_waiting_ and
 * handled when either reports. Bus callbacks hold weak references through alive_, so a late answer
 * finds out that the object is gone.
 */
#include "platform/gtk/desktop_presence.hpp"

#include <string>
#include <utility>

#include "platform/presence/background_notice.hpp"
#include "platform/settings_file/settings_file.hpp"
#include "support/log/log.hpp"
#include "support/log/targets.hpp"

namespace dovra::platform::gtk {
namespace {

// Used as both the bus name and the interface name, which are the same for this service.
constexpr const char* kNotifications = "org.freedesktop.Notifications";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";

// Without a file nothing is remembered from earlier runs, so the notice counts as not shown yet.
bool read_notice_flag(const std::optional<std::filesystem::path>& file) {
  if (!file) return false;
  return settings::or_defaults(
      settings::read_settings_file<bool>(*file, presence::kMaxBackgroundNoticeBytes,
                                         presence::parse_background_notice),
      log::target::presence, "ignored the background notice's flag");
}

}  // namespace

struct DesktopPresence::Calls {
  using Weak = std::weak_ptr<DesktopPresence*>;
  // The shared pointer owns only a pointer to the presence, so locking it tests whether the object
  // exists but does not keep it alive.
  static DesktopPresence* alive(const Weak& weak) {
    auto strong = weak.lock();
    return strong ? *strong : nullptr;
  }
  static void free_weak(gpointer data) { delete static_cast<Weak*>(data); }

  static void bus_ready(GObject*, GAsyncResult* result, gpointer data) {
    // Takes over the Weak allocated for this one call, so every return frees it, also when the
    // presence is gone.
    std::unique_ptr<Weak> weak(static_cast<Weak*>(data));
    GError* error = nullptr;
    auto bus = glib::GObjectPtr<GDBusConnection>::adopt(g_bus_get_finish(result, &error));
    auto* presence = alive(*weak);
    if (!bus) {
      if (presence) {
        log::write(log::Level::warn, log::target::presence,
                   std::string("no tray or launcher count: no session bus: ") + error->message);
      }
      g_error_free(error);
      return;
    }
    if (presence) presence->on_bus(bus.get());
  }
  static void notice_sent(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Weak> weak(static_cast<Weak*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    auto* presence = alive(*weak);
    if (!reply) {
      if (presence) {
        // notice_shown_ stays false, so a later close may try the notice again.
        presence->notice_sending_ = false;
        log::write(log::Level::warn, log::target::presence,
                   std::string("the notice about running on was not shown: ") + error->message);
      }
      g_error_free(error);
      return;
    }
    guint32 id = 0;
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
    if (presence) presence->on_notice_shown(id);
  }
  // The subscription owns this Weak and frees it through free_weak. It is only borrowed here,
  // because the signal can arrive many times.
  static void notification_signal(GDBusConnection*, const char*, const char*, const char*,
                                  const char* name, GVariant* parameters, gpointer data) {
    if (auto* presence = alive(*static_cast<Weak*>(data))) {
      presence->on_notification_signal(name, parameters);
    }
  }
};

// The identity is copied rather than moved, because the launcher and the tray are built from the
// same parameter afterwards.
DesktopPresence::DesktopPresence(std::shared_ptr<const AppIdentity> identity,
                                 std::optional<std::filesystem::path> config_folder,
                                 std::shared_ptr<settings::SettingsWriter> writer,
                                 PresenceActions actions)
    : identity_(identity),
      notice_file_(config_folder
                       ? std::optional(*config_folder / presence::kBackgroundNoticeFileName)
                       : std::nullopt),
      writer_(std::move(writer)),
      actions_(std::move(actions)),
      launcher_(std::string(identity->bundle_identifier())),
      tray_(
          identity,
          [this](presence::TrayAction action) {
            // Called after the bus call that asked has its answer.
            if (action == presence::TrayAction::show_main_window && actions_.show_main_window) {
              actions_.show_main_window();
            } else if (action == presence::TrayAction::quit && actions_.quit) {
              actions_.quit();
            }
          },
          [this](presence::Presence now) {
            // While the tray is settling its state is not final, so a waiting close keeps waiting.
            if (tray_.settling()) return;
            if (now == presence::Presence::none) {
              log::write(log::Level::info, log::target::presence, "no tray shows the shell");
            }
            // A close while the tray was still being learnt is answered now.
            if (std::exchange(close_waiting_, false)) closed_to_background();
          }),
      notice_shown_(read_notice_flag(notice_file_)),
      cancellable_(glib::GObjectPtr<GCancellable>::adopt(g_cancellable_new())),
      alive_(std::make_shared<DesktopPresence*>(this)) {}

DesktopPresence::~DesktopPresence() {
  // The timer holds a plain pointer to this object, so it must be removed here. The bus calls hold
  // weak references instead: cancelled ones still run their callbacks later, and find alive_
  // expired.
  if (badge_timer_) g_source_remove(badge_timer_);
  alive_.reset();
  g_cancellable_cancel(cancellable_.get());
  if (bus_ && notification_signals_) {
    g_dbus_connection_signal_unsubscribe(bus_.get(), notification_signals_);
  }
}

void DesktopPresence::start() {
  // A second request would subscribe to the signals again and overwrite the id that the destructor
  // needs to unsubscribe.
  if (bus_requested_) return;
  bus_requested_ = true;
  g_bus_get(G_BUS_TYPE_SESSION, cancellable_.get(), Calls::bus_ready, new Calls::Weak(alive_));
}

void DesktopPresence::on_bus(GDBusConnection* bus) {
  bus_ = glib::GObjectPtr<GDBusConnection>::retain(bus);
  launcher_.attach(bus);
  tray_.attach(bus);
  notification_signals_ = g_dbus_connection_signal_subscribe(
      bus, kNotifications, kNotifications, "ActionInvoked", kNotificationsPath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, Calls::notification_signal, new Calls::Weak(alive_),
      Calls::free_weak);
  // The flag is cleared before the call, because closed_to_background sets it again if the tray is
  // still settling. Clearing it afterwards would lose that close. bus_ must already be set, or the
  // close would just go back to waiting.
  if (std::exchange(close_waiting_, false)) closed_to_background();
}

void DesktopPresence::show_badge(const presence::Badge& badge) {
  // A page may change its badge in a loop; each change costs the desktop several bus signals
  // and fetches. The first change goes out at once, later ones at most every kBadgePause.
  if (badge_timer_) {
    // Only the latest badge is kept. If 1, 2 and 3 arrive within one pause, 1 is sent at once, 3
    // replaces 2, and the timer sends 3.
    waiting_badge_ = badge;
    return;
  }
  send_badge(badge);
}

// Call only when no timer is running, since the new timer's id overwrites badge_timer_.
void DesktopPresence::send_badge(const presence::Badge& badge) {
  launcher_.show(badge);
  tray_.show(badge);
  badge_timer_ = g_timeout_add(
      kBadgePause,
      [](gpointer data) -> gboolean {
        auto& self = *static_cast<DesktopPresence*>(data);
        // Cleared before sending, because send_badge stores the id of the next timer here. With no
        // badge waiting, it stays 0 and the next change goes out at once.
        self.badge_timer_ = 0;
        if (auto waiting = std::exchange(self.waiting_badge_, std::nullopt)) {
          self.send_badge(*waiting);
        }
        return G_SOURCE_REMOVE;
      },
      this);
}

void DesktopPresence::closed_to_background() {
  // A notice still on its way counts as shown, so two quick closes do not send two.
  if (!presence::should_show_background_notice(tray_.presence(),
                                               notice_shown_ || notice_sending_)) {
    return;
  }
  if (!bus_ || tray_.settling()) {
    // Whether a tray shows the shell is not known yet: the notice waits for the answer, so a
    // desktop with a tray never gets it.
    close_waiting_ = true;
    return;
  }
  send_notice();
}

// Needs bus_ to be set, which closed_to_background checks before calling.
void DesktopPresence::send_notice() {
  notice_sending_ = true;
  const auto text = presence::background_notice_text(identity_->product_name());
  const std::string product(identity_->product_name());
  const std::string desktop_entry(identity_->bundle_identifier());
  const std::string show = "Show " + product;
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  // Actions are pairs of key and label. The key "default" is the one reported when the
  // notification itself is clicked, and on_notification_signal looks for it.
  g_variant_builder_add(&actions, "s", "default");
  g_variant_builder_add(&actions, "s", show.c_str());
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                        g_variant_new_string(desktop_entry.c_str()));
  // The body may be read as markup, so characters such as & and < are escaped. The summary is
  // plain text and goes as it is.
  glib::GCharPtr body(g_markup_escape_text(text.body.c_str(), -1));
  // The 0 asks for a new notification rather than replacing one, and the last -1 leaves the
  // display time to the desktop. g_variant_new consumes both builders, so neither needs clearing.
  // A reply of another type than "(u)" arrives as an error, so notice_sent can unpack it without a
  // check.
  g_dbus_connection_call(
      bus_.get(), kNotifications, kNotificationsPath, kNotifications, "Notify",
      g_variant_new("(susssasa{sv}i)", product.c_str(), 0u, desktop_entry.c_str(),
                    text.summary.c_str(), body.get(), &actions, &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable_.get(), Calls::notice_sent,
      new Calls::Weak(alive_));
}

void DesktopPresence::on_notice_shown(std::uint32_t id) {
  notice_sending_ = false;
  notice_shown_ = true;
  notice_id_ = id;
  log::write(log::Level::info, log::target::presence,
             "told the user that the shell keeps running in the background");
  // The flag in memory is already set, so a failed save does not repeat the notice in this run.
  // The callback captures nothing and does not depend on this object still existing.
  if (notice_file_ && writer_) {
    writer_->write(*notice_file_, presence::serialize_background_notice(true), [](const Error& e) {
      log::write(log::Level::warn, log::target::presence,
                 "the background notice's flag was not saved: " + e.message);
    });
  }
}

void DesktopPresence::on_notification_signal(const char* name, GVariant* parameters) {
  // The signal also arrives for other applications' notifications, so nothing counts until the
  // notice has an id to compare. The type is checked first because g_variant_get requires a
  // matching format.
  if (std::string_view(name) != "ActionInvoked" || !notice_id_ ||
      !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    return;
  }
  guint32 id = 0;
  const char* action = nullptr;
  // The & makes action point into parameters, so it must not be freed or kept after this call.
  g_variant_get(parameters, "(u&s)", &id, &action);
  if (id == *notice_id_ && std::string_view(action) == "default" && actions_.show_main_window) {
    actions_.show_main_window();
  }
}

}  // namespace dovra::platform::gtk
