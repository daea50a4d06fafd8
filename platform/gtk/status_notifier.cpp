/*
 * Offers the shell's tray icon over D-Bus as a StatusNotifierItem and works out whether a tray
 * really shows it. attach() exports the item and its menu, then claims a bus name and follows the
 * tray's watcher. From there the state advances through callbacks: the watcher appears, it is
 * asked for a host, and once a host exists and the name is owned, the item is registered. Each
 * step updates flags that presence() and settling() read, and tell_presence() reports the changes.
 * show() changes the badge that the item's properties are built from.
 */
#include "platform/gtk/status_notifier.hpp"

#include <unistd.h>

#include <string_view>
#include <utility>

#include "support/log/log.hpp"
#include "support/log/targets.hpp"

namespace dovra::platform::gtk {
namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";
constexpr const char* kItemXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <property name="XAyatanaLabel" type="s" access="read"/>
    <property name="XAyatanaLabelGuide" type="s" access="read"/>
    <method name="ContextMenu"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
    <method name="Activate"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
    <method name="SecondaryActivate">
      <arg type="i" direction="in"/><arg type="i" direction="in"/>
    </method>
    <method name="Scroll"><arg type="i" direction="in"/><arg type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg type="s"/></signal>
    <signal name="XAyatanaNewLabel"><arg type="s"/><arg type="s"/></signal>
  </interface>
</node>)xml";

GDBusInterfaceInfo* item_info() {
  // Parsed on the first call and kept for the life of the process. The XML describes a single
  // interface, hence index 0.
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
  return node ? node->interfaces[0] : nullptr;
}

// The icon as tray hosts take it: ARGB32 pixels, in network byte order.
GVariant* pixmaps(const IconPixels& icon) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  const std::size_t pixels = std::size_t{icon.width} * icon.height;
  // Pixels that do not fill width times height at four bytes each are left out, which keeps the
  // loop inside the buffer. The result is then an empty array, still of the right type.
  if (icon.width > 0 && icon.rgba.size() == pixels * 4) {
    std::vector<std::uint8_t> argb(pixels * 4);
    for (std::size_t i = 0; i < pixels; ++i) {
      // Alpha moves from last to first: the RGBA bytes 10, 20, 30, 255 become 255, 10, 20, 30.
      // Writing single bytes gives network order on any machine.
      argb[i * 4] = icon.rgba[i * 4 + 3];
      argb[i * 4 + 1] = icon.rgba[i * 4];
      argb[i * 4 + 2] = icon.rgba[i * 4 + 1];
      argb[i * 4 + 3] = icon.rgba[i * 4 + 2];
    }
    // The variant copies the pixels, so argb may go out of scope. The builder then takes over the
    // floating variant through "@ay".
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&builder, "(ii@ay)", static_cast<gint>(icon.width),
                          static_cast<gint>(icon.height), bytes);
  }
  return g_variant_builder_end(&builder);
}

// The reply of an asynchronous call, or null with the error logged at debug level.
GVariant* finish(GObject* source, GAsyncResult* result) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (!reply) {
    // A cancelled call is the destructor's doing and not worth a log line.
    if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      log::write(log::Level::warn, log::target::presence,
                 std::string("the tray did not answer: ") + error->message);
    }
    g_error_free(error);
  }
  return reply;
}

}  // namespace

// The C callbacks GIO calls, gathered here for access to the tray's private members. method() and
// get() receive the tray itself, because the destructor ends that registration. The others receive
// a heap-allocated weak pointer, since they may run after the tray is gone, and do nothing to it
// then.
struct TrayIcon::Calls {
  using Weak = std::weak_ptr<TrayIcon*>;
  // Gives null once the destructor has reset alive_. The lock is dropped on return, so the pointer
  // holds only while callbacks and destruction share one thread.
  static TrayIcon* alive(const Weak& weak) {
    auto strong = weak.lock();
    return strong ? *strong : nullptr;
  }
  static void free_weak(gpointer data) { delete static_cast<Weak*>(data); }

  static void method(GDBusConnection*, const char*, const char*, const char*, const char* name,
                     GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
    auto& tray = *static_cast<TrayIcon*>(data);
    const std::string_view method = name;
    // Every method gets an empty reply, also those that do nothing here, such as Scroll. Replying
    // before the action keeps the host from waiting for the window.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // A click on the icon (either button) brings the window; the host shows the menu itself.
    if ((method == "Activate" || method == "SecondaryActivate") && tray.on_action_) {
      tray.on_action_(presence::TrayAction::show_main_window);
    }
  }
  static GVariant* get(GDBusConnection*, const char*, const char*, const char*, const char* name,
                       GError** error, gpointer data) {
    GVariant* value = static_cast<TrayIcon*>(data)->property(name);
    // GDBus expects either a value or an error from a getter, so a null from property() has to set
    // one.
    if (!value) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no such property");
    return value;
  }
  static void name_acquired(GDBusConnection*, const char*, gpointer data) {
    if (auto* tray = alive(*static_cast<Weak*>(data))) tray->on_name_owned(true);
  }
  static void name_lost(GDBusConnection*, const char*, gpointer data) {
    if (auto* tray = alive(*static_cast<Weak*>(data))) tray->on_name_owned(false);
  }
  static void watcher_appeared(GDBusConnection*, const char*, const char*, gpointer data) {
    if (auto* tray = alive(*static_cast<Weak*>(data))) tray->on_watcher(true);
  }
  static void watcher_vanished(GDBusConnection*, const char*, gpointer data) {
    if (auto* tray = alive(*static_cast<Weak*>(data))) tray->on_watcher(false);
  }
  static void host_changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                           GVariant*, gpointer data) {
    // The subscription names no signal, so this runs for whichever one the watcher sends. The host
    // state is asked for again instead of being read from the signal.
    if (auto* tray = alive(*static_cast<Weak*>(data))) tray->check_host();
  }
  static void host_answered(GObject* source, GAsyncResult* result, gpointer data) {
    // The call handed over this weak pointer without a free function, so it is released here
    // whatever the outcome.
    std::unique_ptr<Weak> weak(static_cast<Weak*>(data));
    GVariant* reply = finish(source, result);
    bool registered = false;
    if (reply) {
      GVariant* value = nullptr;
      g_variant_get(reply, "(v)", &value);
      // A failed call or a value that is not a boolean counts as no host.
      registered =
          g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
      g_variant_unref(value);
      g_variant_unref(reply);
    }
    // Called after a failure too, because on_host() must take back the count that check_host()
    // added.
    if (auto* tray = alive(*weak)) tray->on_host(registered);
  }
  static void item_answered(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Weak> weak(static_cast<Weak*>(data));
    GVariant* reply = finish(source, result);
    if (reply) g_variant_unref(reply);
    // The reply is already released here; only whether there was one matters.
    if (auto* tray = alive(*weak)) tray->on_item_registered(reply != nullptr);
  }
};

TrayIcon::TrayIcon(std::shared_ptr<const AppIdentity> identity,
                   std::function<void(presence::TrayAction)> on_action,
                   std::function<void(presence::Presence)> on_presence)
    : identity_(std::move(identity)),
      on_action_(on_action),
      on_presence_(std::move(on_presence)),
      menu_(std::string(identity_->product_name()), std::move(on_action)),
      bus_name_("org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1"),
      icon_name_(identity_->bundle_identifier()),
      cancellable_(glib::GObjectPtr<GCancellable>::adopt(g_cancellable_new())),
      alive_(std::make_shared<TrayIcon*>(this)) {}

TrayIcon::~TrayIcon() {
  // Comes first, so that callbacks still on their way find no tray. Cancelled calls still deliver
  // their answers later, which frees their weak pointers.
  alive_.reset();
  g_cancellable_cancel(cancellable_.get());
  // The ids are zero when attach() never ran or stopped early, so each is checked before it is
  // given back.
  if (watch_) g_bus_unwatch_name(watch_);
  if (owner_) g_bus_unown_name(owner_);
  if (bus_ && host_signals_) g_dbus_connection_signal_unsubscribe(bus_.get(), host_signals_);
  if (bus_ && registration_) g_dbus_connection_unregister_object(bus_.get(), registration_);
}

void TrayIcon::attach(GDBusConnection* bus) {
  // Only the first connection counts: a second call, or a null bus, changes nothing.
  if (bus_ || !bus) return;
  bus_ = glib::GObjectPtr<GDBusConnection>::retain(bus);
  static const GDBusInterfaceVTable vtable{&Calls::method, &Calls::get, nullptr, {}};
  GError* error = nullptr;
  // The item and menu are exported before the name is claimed, because a host may read the
  // properties as soon as it learns the name.
  registration_ = g_dbus_connection_register_object(bus, kItemPath, item_info(), &vtable, this,
                                                    nullptr, &error);
  // Without a registration the menu is not attached and this empty result only fills the place;
  // error is set in that case, so the message below never reads menu.error().
  auto menu = registration_ ? menu_.attach(bus) : Result<void>{};
  if (!registration_ || !menu) {
    log::write(log::Level::warn, log::target::presence,
               std::string("the tray icon cannot be offered: ") +
                   (error ? error->message : menu.error().message.c_str()));
    if (error) g_error_free(error);
    return;
  }
  // Without queueing, a name that is already taken is reported as lost at once instead of leaving
  // the outcome open.
  owner_ = g_bus_own_name_on_connection(bus, bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                        Calls::name_acquired, Calls::name_lost,
                                        new Calls::Weak(alive_), Calls::free_weak);
  // A desktop's tray may start, end or restart while the shell runs.
  watch_ = g_bus_watch_name_on_connection(bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                          Calls::watcher_appeared, Calls::watcher_vanished,
                                          new Calls::Weak(alive_), Calls::free_weak);
  host_signals_ = g_dbus_connection_signal_subscribe(
      bus, kWatcherName, kWatcherInterface, nullptr, kWatcherPath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, Calls::host_changed, new Calls::Weak(alive_), Calls::free_weak);
}

void TrayIcon::on_name_owned(bool owned) {
  name_owned_ = owned;
  name_known_ = true;
  // The host may have answered before the name was ours, and on_host() registers nothing then.
  // Asking again makes up for it, whichever comes first.
  if (owned && watcher_present_) check_host();
  tell_presence();
}

void TrayIcon::on_watcher(bool present) {
  watcher_present_ = present;
  watcher_known_ = true;
  // A watcher that restarts knows nothing of the earlier registration, so both flags start over.
  // calls_in_flight_ stays, as the pending answers will still count it down.
  host_registered_ = false;
  item_registered_ = false;
  if (present) check_host();
  tell_presence();
}

void TrayIcon::check_host() {
  if (!bus_ || !watcher_present_) return;
  // Paired with the decrement in on_host(), which runs for each call while the tray lives, also on
  // failure.
  ++calls_in_flight_;
  g_dbus_connection_call(bus_.get(), kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties",
                         "Get",
                         g_variant_new("(ss)", kWatcherInterface, "IsStatusNotifierHostRegistered"),
                         G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable_.get(),
                         Calls::host_answered, new Calls::Weak(alive_));
}

void TrayIcon::on_host(bool registered) {
  // With one call pending the count goes from 1 to 0, and register_item() lifts it back to 1
  // before tell_presence() runs. The presence therefore is not reported as settled between the two
  // steps.
  --calls_in_flight_;
  host_registered_ = registered;
  if (!registered) item_registered_ = false;
  if (registered && name_owned_) register_item();
  tell_presence();
}

void TrayIcon::register_item() {
  ++calls_in_flight_;
  // Only the bus name is sent; by the StatusNotifierItem convention, the object is then looked for
  // at kItemPath.
  g_dbus_connection_call(bus_.get(), kWatcherName, kWatcherPath, kWatcherInterface,
                         "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name_.c_str()),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, -1, cancellable_.get(),
                         Calls::item_answered, new Calls::Weak(alive_));
}

void TrayIcon::on_item_registered(bool registered) {
  --calls_in_flight_;
  // The watcher or host may have gone while the call was under way, so a late success counts only
  // if both are still there.
  item_registered_ = registered && watcher_present_ && host_registered_;
  if (item_registered_) {
    log::write(log::Level::info, log::target::presence, "the tray shows the shell's icon");
  }
  tell_presence();
}

presence::Presence TrayIcon::presence() const {
  return presence::choose_presence(watcher_present_, host_registered_, item_registered_);
}

bool TrayIcon::settling() const {
  // True while the presence may still change by itself: no word yet on the watcher, an answer
  // pending, or a watcher present before the bus name is decided. Without a watcher the name does
  // not matter, so it is not waited for.
  return !watcher_known_ || calls_in_flight_ > 0 || (watcher_present_ && !name_known_);
}

void TrayIcon::tell_presence() {
  const auto now = presence();
  const bool settled = !settling();
  // The settled flag is compared as well, so the listener also hears when an unchanged presence
  // becomes final. Both values are stored before the callback, so a nested call does not report
  // them twice.
  if (now == told_ && settled == told_settled_) return;
  told_ = now;
  told_settled_ = settled;
  if (on_presence_) on_presence_(now);
}

void TrayIcon::show(const presence::Badge& badge) {
  if (badge == badge_) return;
  const bool attention_changed = badge.shows_something() != badge_.shows_something();
  // Stored before the signals go out, since hosts answer them by reading the properties again. The
  // menu gets the badge even when the item is not exported.
  badge_ = badge;
  menu_.show(badge_);
  if (!registration_) return;
  emit("NewTitle", nullptr);
  emit("NewToolTip", nullptr);
  const std::string label = presence::badge_text(badge_);
  emit("XAyatanaNewLabel", g_variant_new("(ss)", label.c_str(), "9999+"));
  // Status depends only on whether the badge shows something, so going from one visible badge to
  // another sends no NewStatus.
  if (attention_changed) emit("NewStatus", property("Status"));
}

void TrayIcon::emit(const char* signal, GVariant* parameters) {
  // D-Bus signal parameters must be a tuple. A bare value, such as the string "Active" for
  // NewStatus, is wrapped here into ("Active").
  if (parameters && !g_variant_is_of_type(parameters, G_VARIANT_TYPE_TUPLE)) {
    parameters = g_variant_new_tuple(&parameters, 1);
  }
  g_dbus_connection_emit_signal(bus_.get(), nullptr, kItemPath, kItemInterface, signal, parameters,
                                nullptr);
}

// Builds each value afresh from the identity and the current badge, as a floating variant that the
// caller takes over. A name not handled here gives null, which get() turns into a D-Bus error.
// Names and types must match kItemXml.
GVariant* TrayIcon::property(std::string_view name) const {
  const std::string product(identity_->product_name());
  if (name == "Category") return g_variant_new_string("Communications");
  if (name == "Id") return g_variant_new_string(icon_name_.c_str());
  if (name == "Title") return g_variant_new_string(presence::tray_title(product, badge_).c_str());
  if (name == "Status") {
    return g_variant_new_string(badge_.shows_something() ? "NeedsAttention" : "Active");
  }
  if (name == "IconName" || name == "AttentionIconName") {
    return g_variant_new_string(icon_name_.c_str());
  }
  if (name == "IconPixmap" || name == "AttentionIconPixmap") {
    return pixmaps(identity_->window_icon());
  }
  if (name == "OverlayIconName" || name == "AttentionMovieName") return g_variant_new_string("");
  if (name == "OverlayIconPixmap") return pixmaps({});
  if (name == "ToolTip") {
    const std::string description = presence::count_description(badge_);
    return g_variant_new("(s@a(iiay)ss)", icon_name_.c_str(), pixmaps({}), product.c_str(),
                         description.c_str());
  }
  // Tells hosts that a plain click should call Activate, which shows the window, and not open the
  // menu.
  if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (name == "Menu") return g_variant_new_object_path(TrayMenuObject::kPath);
  if (name == "XAyatanaLabel") return g_variant_new_string(presence::badge_text(badge_).c_str());
  if (name == "XAyatanaLabelGuide") return g_variant_new_string("9999+");
  return nullptr;
}

}  // namespace dovra::platform::gtk
