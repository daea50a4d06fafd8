/*
 * Passes web notifications to the desktop's service and carries clicks and closings back. A
 * notification moves through up to three containers: waiting_for_bus_ until the session bus is
 * there, sending_ until the Notify reply brings its id, then shown_ under that id. The bus is
 * requested at the first notification, and on_bus() sends what has gathered by then. Asynchronous
 * callbacks hold a weak handle to the notifier, so a reply that arrives after its destruction only
 * frees its own data. A page may close a notification at any stage, and each stage handles that
 * differently.
 */
#include "platform/gtk/notifications_gtk.hpp"

#include <utility>

#include "support/log/log.hpp"
#include "support/log/targets.hpp"

namespace dovra::platform::gtk {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// A page that sends notifications without end keeps only the newest ones clickable.
constexpr std::size_t kMaxTracked = 64;
// Once 16 notifications wait for the bus, the next one pushes out the oldest.
constexpr std::size_t kMaxWaiting = 16;
// In characters; desktop notifications show a few lines at most.
constexpr glong kMaxSummary = 200;
constexpr glong kMaxBody = 1000;

// Counts characters, not bytes, so a multi-byte character is never split. The ellipsis is part of
// the limit: with a maximum of 200, a text of 201 characters becomes its first 199 and the
// ellipsis. Null gives an empty string.
std::string shortened(const char* text, glong max_characters) {
  if (!text) return {};
  if (g_utf8_strlen(text, -1) <= max_characters) return text;
  glib::GCharPtr cut(g_utf8_substring(text, 0, max_characters - 1));
  return std::string(cut.get()) + "\xE2\x80\xA6";  // an ellipsis
}

// Packs the pixels in the layout of the image-data hint: width, height, bytes per row, alpha
// present, bits per sample, channels, pixels. An icon of 48 by 48 has rows of 192 bytes and 9216
// bytes in all. The caller must have checked that the pixels match the size. The pixels are
// copied, and the result is floating.
GVariant* icon_data(const IconPixels& icon) {
  const auto width = static_cast<gint>(icon.width);
  const auto height = static_cast<gint>(icon.height);
  GVariant* bytes =
      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, icon.rgba.data(), icon.rgba.size(), 1);
  return g_variant_new("(iiibii@ay)", width, height, width * 4, TRUE, 8, 4, bytes);
}

}  // namespace

struct DesktopNotifier::Shown {
  glib::GObjectPtr<WebKitNotification> notification;
  std::function<void()> bring_forward;
};

struct DesktopNotifier::Waiting {
  glib::GObjectPtr<WebKitNotification> notification;
  std::function<void()> bring_forward;
  bool closed = false;  // the page closed it before it reached the desktop
};

// The static functions that GLib and WebKit call, with the data they own. Data of a bus call is
// taken into a unique_ptr at once, so every return path frees it.
struct DesktopNotifier::Callbacks {
  struct Call {
    std::weak_ptr<DesktopNotifier*> notifier;
    std::shared_ptr<Waiting> waiting;
  };
  // Lives as long as the signal connection and is freed with its closure. It points to the
  // notifier directly, so the notifier must outlive the connected view.
  struct ViewData {
    DesktopNotifier* notifier;
    std::function<void()> bring_forward;
    std::function<bool(WebKitWebView*)> allowed;
  };

  static DesktopNotifier* alive(const std::weak_ptr<DesktopNotifier*>& weak) {
    auto strong = weak.lock();
    return strong ? *strong : nullptr;
  }
  static gboolean show(WebKitWebView* web_view, WebKitNotification* notification, gpointer data) {
    auto* view = static_cast<ViewData*>(data);
    if (view->allowed && !view->allowed(web_view)) {
      log::write(log::Level::info, log::target::notifications,
                 "a notification of a page no longer allowed to notify was dropped");
      // TRUE tells WebKit that the notification is handled, so a dropped one does not fall back to
      // WebKit's own display.
      return TRUE;
    }
    view->notifier->show(notification, view->bring_forward);
    return TRUE;
  }
  static void free_view_data(gpointer data, GClosure*) { delete static_cast<ViewData*>(data); }
  static void bus_ready(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Call> call(static_cast<Call*>(data));
    GError* error = nullptr;
    GDBusConnection* connection = g_bus_get_finish(result, &error);
    auto* notifier = alive(call->notifier);
    if (!connection) {
      if (notifier) {
        log::write(log::Level::warn, log::target::notifications,
                   std::string("notifications cannot be shown: no session bus: ") + error->message);
        // Failure is final: show() returns early from now on and the bus is not asked for again.
        notifier->bus_failed_ = true;
        notifier->waiting_for_bus_.clear();
      }
      g_error_free(error);
      return;
    }
    auto owned = glib::GObjectPtr<GDBusConnection>::adopt(connection);
    if (notifier) notifier->on_bus(owned.get());
  }
  static void notified(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Call> call(static_cast<Call*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    auto* notifier = alive(call->notifier);
    // Cancellation by the destructor ends up here too; the notifier is then gone and only the
    // error is freed.
    if (!reply) {
      if (notifier) {
        log::write(log::Level::warn, log::target::notifications,
                   std::string("the desktop did not show a notification: ") + error->message);
        // call->waiting still holds the notification after this erase, so the pointer passed on
        // below stays valid.
        std::erase(notifier->sending_, call->waiting);
        notifier->forget_notification(call->waiting->notification.get());
      }
      g_error_free(error);
      return;
    }
    guint32 id = 0;
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
    if (notifier) notifier->on_shown(call->waiting, id);
  }
  static void signal(GDBusConnection*, const char*, const char*, const char*, const char* name,
                     GVariant* parameters, gpointer data) {
    if (auto* notifier = alive(*static_cast<std::weak_ptr<DesktopNotifier*>*>(data))) {
      notifier->on_signal(name, parameters);
    }
  }
  static void free_weak(gpointer data) {
    delete static_cast<std::weak_ptr<DesktopNotifier*>*>(data);
  }
  static void page_closed(WebKitNotification* notification, gpointer data) {
    static_cast<DesktopNotifier*>(data)->close_on_desktop(notification);
  }
};

DesktopNotifier::DesktopNotifier(std::shared_ptr<const AppIdentity> identity)
    : identity_(std::move(identity)),
      cancellable_(glib::GObjectPtr<GCancellable>::adopt(g_cancellable_new())),
      alive_(std::make_shared<DesktopNotifier*>(this)) {}

DesktopNotifier::~DesktopNotifier() {
  // The handle goes first, so that callbacks still to come, including those of the calls cancelled
  // next, find no notifier.
  alive_.reset();
  g_cancellable_cancel(cancellable_.get());
  if (bus_ && signal_subscription_) {
    g_dbus_connection_signal_unsubscribe(bus_.get(), signal_subscription_);
  }
  // A page can keep its notification longer than this object lives, and the "closed" handler holds
  // a plain pointer to it.
  for (auto& [id, shown] : shown_) {
    g_signal_handlers_disconnect_by_data(shown->notification.get(), this);
  }
  for (auto& waiting : waiting_for_bus_) {
    g_signal_handlers_disconnect_by_data(waiting->notification.get(), this);
  }
}

void DesktopNotifier::connect(WebKitWebView* view, std::function<void()> bring_forward,
                              std::function<bool(WebKitWebView*)> allowed) {
  g_signal_connect_data(view, "show-notification", G_CALLBACK(Callbacks::show),
                        new Callbacks::ViewData{this, std::move(bring_forward), std::move(allowed)},
                        Callbacks::free_view_data, GConnectFlags{});
}

void DesktopNotifier::show(WebKitNotification* notification,
                           const std::function<void()>& bring_forward) {
  if (bus_failed_) return;
  auto waiting = std::make_shared<Waiting>(
      Waiting{glib::GObjectPtr<WebKitNotification>::retain(notification), bring_forward});
  // Connected before anything is sent, so that a closing is noticed while the notification still
  // waits for the bus or its id.
  g_signal_connect(notification, "closed", G_CALLBACK(Callbacks::page_closed), this);
  if (bus_) return send(std::move(waiting));

  if (waiting_for_bus_.size() >= kMaxWaiting) {
    g_signal_handlers_disconnect_by_data(waiting_for_bus_.front()->notification.get(), this);
    waiting_for_bus_.pop_front();
  }
  waiting_for_bus_.push_back(std::move(waiting));
  // One request serves all the notifications that gather before the bus is there.
  if (!bus_requested_) {
    bus_requested_ = true;
    g_bus_get(G_BUS_TYPE_SESSION, cancellable_.get(), Callbacks::bus_ready,
              new Callbacks::Call{alive_, nullptr});
  }
}

void DesktopNotifier::on_bus(GDBusConnection* connection) {
  bus_ = glib::GObjectPtr<GDBusConnection>::retain(connection);
  // Only the notification service's own signals count, not look-alikes from other clients.
  signal_subscription_ = g_dbus_connection_signal_subscribe(
      connection, kService, kInterface, nullptr, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      Callbacks::signal, new std::weak_ptr<DesktopNotifier*>(alive_), Callbacks::free_weak);
  // The member is emptied before the first send, so each notification is in only one of the
  // containers.
  for (auto& waiting : std::exchange(waiting_for_bus_, {})) send(std::move(waiting));
}

void DesktopNotifier::send(std::shared_ptr<Waiting> waiting) {
  WebKitNotification* notification = waiting->notification.get();
  const std::string summary = shortened(webkit_notification_get_title(notification), kMaxSummary);
  // Cut before it is escaped: the limit applies to the page's own characters, and an entity such
  // as &amp; cannot be cut in half.
  const std::string body_text = shortened(webkit_notification_get_body(notification), kMaxBody);
  // Notification services may read markup in the body; the page's text is shown as text.
  glib::GCharPtr body(g_markup_escape_text(body_text.c_str(), -1));
  const std::string product(identity_->product_name());
  const std::string desktop_entry(identity_->bundle_identifier());

  GVariantBuilder actions;
  // Actions are pairs of key and label. The key "default" stands for a click on the notification
  // itself and comes back in ActionInvoked, where on_signal() looks for it.
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&actions, "s", "default");
  g_variant_builder_add(&actions, "s", "Open");
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                        g_variant_new_string(desktop_entry.c_str()));
  const IconPixels icon = identity_->window_icon();
  // Four bytes per pixel: 64 by 64 needs exactly 16384. An icon of another size is left out, and
  // the notification goes without image data. Multiplying as size_t keeps the product from being
  // computed in a narrower type.
  if (icon.width > 0 && icon.rgba.size() == std::size_t{icon.width} * icon.height * 4) {
    g_variant_builder_add(&hints, "{sv}", "image-data", icon_data(icon));
  }

  // Listed before the call, so that close_on_desktop() can mark it while the reply is pending. The
  // list takes a copy because the call's data takes the original below.
  sending_.push_back(waiting);
  // The id 0 asks for a new notification instead of replacing one, and the timeout -1 leaves the
  // duration to the service. The call takes over both builders.
  g_dbus_connection_call(
      bus_.get(), kService, kPath, kInterface, "Notify",
      g_variant_new("(susssasa{sv}i)", product.c_str(), 0u, desktop_entry.c_str(), summary.c_str(),
                    body.get(), &actions, &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable_.get(), Callbacks::notified,
      new Callbacks::Call{alive_, std::move(waiting)});
}

void DesktopNotifier::on_shown(const std::shared_ptr<Waiting>& waiting, std::uint32_t id) {
  std::erase(sending_, waiting);
  // The page closed it while the id was unknown. Only now can the desktop be told, and nothing is
  // tracked.
  if (waiting->closed) {
    g_dbus_connection_call(bus_.get(), kService, kPath, kInterface, "CloseNotification",
                           g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                           nullptr, nullptr);
    return;
  }
  // The map is sorted by id, and the lowest is taken as the oldest. It may stay on the desktop,
  // but a click on it no longer reaches the page.
  if (shown_.size() >= kMaxTracked) {
    auto oldest = shown_.begin();
    g_signal_handlers_disconnect_by_data(oldest->second->notification.get(), this);
    shown_.erase(oldest);
  }
  shown_[id] = std::make_shared<Shown>(Shown{waiting->notification, waiting->bring_forward});
}

// The type checks guard the unpacking, which needs exactly these signatures. Ids not in shown_,
// such as those of other applications or of dropped entries, are ignored.
void DesktopNotifier::on_signal(const char* signal, GVariant* parameters) {
  const std::string_view name = signal;
  if (name == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    guint32 id = 0;
    const char* action = nullptr;
    // "&s" borrows the string, so action is valid only as long as parameters.
    g_variant_get(parameters, "(u&s)", &id, &action);
    auto found = shown_.find(id);
    if (found == shown_.end() || std::string_view(action) != "default") return;
    auto shown = found->second;  // the page's click handler may close it
    if (shown->bring_forward) shown->bring_forward();
    webkit_notification_clicked(shown->notification.get());
  } else if (name == "NotificationClosed" &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 id = 0;
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    if (auto found = shown_.find(id); found != shown_.end()) {
      // The desktop has already closed it, so a later closing by the page has nothing left to do
      // here.
      g_signal_handlers_disconnect_by_data(found->second->notification.get(), this);
      shown_.erase(found);
    }
  }
}

// Runs when the page's side closes. One still in sending_ has no id, so it is only marked and
// on_shown() closes it later; one in shown_ is closed at once by its id.
void DesktopNotifier::close_on_desktop(WebKitNotification* notification) {
  for (auto& waiting : sending_) {
    if (waiting->notification.get() == notification) waiting->closed = true;
  }
  for (auto it = shown_.begin(); it != shown_.end(); ++it) {
    if (it->second->notification.get() != notification) continue;
    if (bus_) {
      g_dbus_connection_call(bus_.get(), kService, kPath, kInterface, "CloseNotification",
                             g_variant_new("(u)", it->first), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                             nullptr, nullptr, nullptr);
    }
    // The entry is left for forget_notification() to erase, which keeps this loop's iterator
    // valid.
    break;
  }
  forget_notification(notification);
}

void DesktopNotifier::forget_notification(WebKitNotification* notification) {
  // Disconnected first, because the erasures below can release the last reference held here.
  // Afterwards the pointer is only compared. Entries in sending_ stay until their reply arrives.
  g_signal_handlers_disconnect_by_data(notification, this);
  std::erase_if(waiting_for_bus_,
                [&](const auto& waiting) { return waiting->notification.get() == notification; });
  std::erase_if(
      shown_, [&](const auto& entry) { return entry.second->notification.get() == notification; });
}

}  // namespace dovra::platform::gtk
