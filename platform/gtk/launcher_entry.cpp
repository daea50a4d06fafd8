/*
 * Keeps the newest badge and publishes it over D-Bus in two ways: pushed as an Update signal when
 * it changes, and returned as the reply to Query. show() may come before attach(): the badge is
 * then only stored, and attach() sends it once there is a connection. Both ways build their
 * message from app_uri_ and properties(), so a signal and a reply describe the same state.
 */
#include "platform/gtk/launcher_entry.hpp"

#include <cstdint>

#include "support/log/log.hpp"
#include "support/log/targets.hpp"

namespace dovra::platform::gtk {
namespace {

constexpr const char* kInterface = "com.canonical.Unity.LauncherEntry";
constexpr const char* kPath = "/com/dovra/desktop/launcher";
constexpr const char* kInterfaceXml = R"xml(<node>
  <interface name="com.canonical.Unity.LauncherEntry">
    <method name="Query">
      <arg type="s" direction="out"/><arg type="a{sv}" direction="out"/>
    </method>
    <signal name="Update"><arg type="s"/><arg type="a{sv}"/></signal>
  </interface>
</node>)xml";

GDBusInterfaceInfo* interface_info() {
  // Parsed once for the process; introspection data is immutable.
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterfaceXml, nullptr);
  return node ? node->interfaces[0] : nullptr;
}

}  // namespace

LauncherEntry::LauncherEntry(std::string desktop_file_id)
    : app_uri_("application://" + desktop_file_id + ".desktop") {}

LauncherEntry::~LauncherEntry() {
  // Without a connection nothing was registered. The object is unregistered before the reference
  // is dropped, since its handler holds a plain pointer to this entry.
  if (!bus_) return;
  if (registration_) g_dbus_connection_unregister_object(bus_, registration_);
  g_object_unref(bus_);
}

void LauncherEntry::attach(GDBusConnection* bus) {
  // The first connection is kept until destruction; a null one or a second call changes nothing.
  if (bus_ || !bus) return;
  bus_ = G_DBUS_CONNECTION(g_object_ref(bus));
  static const GDBusInterfaceVTable vtable{&LauncherEntry::on_method_call, nullptr, nullptr, {}};
  GError* error = nullptr;
  registration_ = g_dbus_connection_register_object(bus_, kPath, interface_info(), &vtable, this,
                                                    nullptr, &error);
  // Zero means the registration failed. Query is then not served, but bus_ stays set, so Update
  // signals are still sent.
  if (!registration_) {
    log::write(log::Level::warn, log::target::presence,
               std::string("the launcher count cannot be offered: ") + error->message);
    g_error_free(error);
  }
  if (badge_.shows_something()) emit_update();
}

void LauncherEntry::show(const presence::Badge& badge) {
  if (badge == badge_) return;
  badge_ = badge;
  if (bus_) emit_update();
}

// Returns a floating variant, which the "@a{sv}" of either caller takes over. A count of 3 gives
// count 3, count-visible true and urgent false; a flag gives 0, false and true, so the number
// stays hidden.
GVariant* LauncherEntry::properties() const {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  const bool counted = badge_.kind == presence::Badge::Kind::count;
  g_variant_builder_add(&builder, "{sv}", "count",
                        g_variant_new_int64(static_cast<std::int64_t>(counted ? badge_.count : 0)));
  g_variant_builder_add(&builder, "{sv}", "count-visible", g_variant_new_boolean(counted));
  g_variant_builder_add(&builder, "{sv}", "urgent",
                        g_variant_new_boolean(badge_.kind == presence::Badge::Kind::flag));
  return g_variant_builder_end(&builder);
}

void LauncherEntry::emit_update() {
  // Queued on the connection's own thread: emitting never waits on the bus.
  g_dbus_connection_emit_signal(bus_, nullptr, kPath, kInterface, "Update",
                                g_variant_new("(s@a{sv})", app_uri_.c_str(), properties()),
                                nullptr);
}

void LauncherEntry::on_method_call(GDBusConnection*, const char*, const char*, const char*,
                                   const char* method, GVariant*, GDBusMethodInvocation* invocation,
                                   gpointer data) {
  const auto& entry = *static_cast<LauncherEntry*>(data);
  if (std::string_view(method) != "Query") {
    g_dbus_method_invocation_return_dbus_error(
        invocation, "org.freedesktop.DBus.Error.UnknownMethod", "no such method");
    return;
  }
  g_dbus_method_invocation_return_value(
      invocation, g_variant_new("(s@a{sv})", entry.app_uri_.c_str(), entry.properties()));
}

}  // namespace dovra::platform::gtk
