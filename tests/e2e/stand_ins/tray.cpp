// Stands in for a desktop's tray and dock on a private session bus: owns
// org.kde.StatusNotifierWatcher (with a host registered) and records, one line each:
//   "registered <item bus name>"           an item registered with the watcher
//   "title <title>"                          the item's title, read at once and on NewTitle
//   "menu <label>|<label>|..."               the item's menu, read at once and on LayoutUpdated
//                                            ("---" for a separator, "(off)" after an item
//                                            that cannot be chosen)
//   "launcher <app uri> count <n> visible <true|false>"   each launcher-entry Update signal
//
// usage: dovra-e2e-tray <record-file> <ready-file>
// The ready file appears once the name is owned. SIGTERM ends it.

#include <fstream>
#include <string>
#include <string_view>

#include "tests/e2e/stand_ins/bus_stand_in.hpp"

namespace {

// GDBus admits only the methods and properties listed here, which lets the handlers below treat
// their last case as the one that remains. The signals are declared but not emitted.
constexpr const char* kInterfaceXml = R"xml(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
)xml";

// Opens, appends and closes for each line, so a test reading the file sees the line as soon as
// this returns.
void record(const dovra::e2e::StandIn& stand_in, const std::string& line) {
  std::ofstream(stand_in.record_path, std::ios::app) << line << '\n';
}

// What the stand-in needs to read an item: where to record, and the item's bus name.
struct Item {
  // Not owned: it points into the Service in run_bus_stand_in, which outlives the main loop that
  // runs these callbacks.
  const dovra::e2e::StandIn* stand_in;
  std::string bus_name;
};

// Completes read_title. A failed call, such as one to an item that has gone away, gives a null
// reply and leaves no line.
void title_read(GObject* source, GAsyncResult* result, gpointer data) {
  auto* item = static_cast<Item*>(data);
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  if (!reply) return;
  GVariant* value = nullptr;
  // The property arrives boxed in a variant; this unboxes it into a new reference, released below.
  g_variant_get(reply, "(v)", &value);
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
    record(*item->stand_in, std::string("title ") + g_variant_get_string(value, nullptr));
  }
  g_variant_unref(value);
  g_variant_unref(reply);
}

// Completes read_menu, turning the top level of the layout into one line. A menu of "Open", a
// separator and a disabled "Quit" gives "menu Open|---|Quit(off)". Entries of submenus are not
// written, and an empty menu gives just "menu " with its trailing space.
void menu_read(GObject* source, GAsyncResult* result, gpointer data) {
  auto* item = static_cast<Item*>(data);
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  if (!reply) return;
  guint32 revision = 0;
  GVariant* root = nullptr;
  g_variant_get(reply, "(u@(ia{sv}av))", &revision, &root);
  // Each layout node is a triple of id, properties and children, so index 2 holds the children and
  // index 1 of a child its properties.
  GVariant* children = g_variant_get_child_value(root, 2);
  std::string line = "menu ";
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    // Children are boxed in variants because a D-Bus type cannot contain itself; each must be
    // unboxed before its fields can be read.
    GVariant* child = g_variant_get_variant(boxed);
    GVariant* properties = g_variant_get_child_value(child, 1);
    const char* text = nullptr;
    // Stays TRUE when the property is absent, since menus may leave out properties that have their
    // default value.
    gboolean enabled = TRUE;
    g_variant_lookup(properties, "enabled", "b", &enabled);
    if (i > 0) line += "|";
    // A missing label is what marks a separator here; the item's type is not looked at. The text
    // points into properties, so it is copied into the line before that is released.
    line += g_variant_lookup(properties, "label", "&s", &text) ? text : "---";
    if (!enabled) line += "(off)";
    g_variant_unref(properties);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  record(*item->stand_in, line);
  g_variant_unref(children);
  g_variant_unref(root);
  g_variant_unref(reply);
}

// Starts the read and returns at once, and title_read gets the answer from the main loop. A reply
// that is not "(v)" counts as an error there, so it can be unpacked without a further check.
void read_title(GDBusConnection* connection, Item* item) {
  g_dbus_connection_call(
      connection, item->bus_name.c_str(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties",
      "Get", g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Title"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, title_read, item);
}

// Asks for the layout from the root (0) to its full depth (-1), with an empty name list meaning
// all properties. The path is fixed, so an item that serves no menu at /MenuBar leaves no menu
// line.
void read_menu(GDBusConnection* connection, Item* item) {
  const char* none[] = {nullptr};
  g_dbus_connection_call(connection, item->bus_name.c_str(), "/MenuBar", "com.canonical.dbusmenu",
                         "GetLayout", g_variant_new("(ii^as)", 0, -1, none), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, menu_read, item);
}

// Gets signals of any name from any sender and acts on two of them. The new content is read afresh
// instead of being taken from the signal. With two items registered, one NewTitle would make both
// titles be read again.
void item_signal(GDBusConnection* connection, const char*, const char*, const char*,
                 const char* name, GVariant*, gpointer data) {
  auto* item = static_cast<Item*>(data);
  const std::string_view signal = name;
  if (signal == "NewTitle") read_title(connection, item);
  if (signal == "LayoutUpdated") read_menu(connection, item);
}

void launcher_update(GDBusConnection*, const char*, const char*, const char*, const char*,
                     GVariant* parameters, gpointer data) {
  // Signals are not checked against an interface description as method calls are, so the shape is
  // tested before unpacking.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv})"))) return;
  const char* uri = nullptr;
  GVariant* properties = nullptr;
  g_variant_get(parameters, "(&s@a{sv})", &uri, &properties);
  // These values stand when a property is absent or of another type: an update without a count is
  // recorded as "count -1 visible false".
  gint64 count = -1;
  gboolean visible = FALSE;
  g_variant_lookup(properties, "count", "x", &count);
  g_variant_lookup(properties, "count-visible", "b", &visible);
  record(*static_cast<dovra::e2e::StandIn*>(data), std::string("launcher ") + uri + " count " +
                                                       std::to_string(count) + " visible " +
                                                       (visible ? "true" : "false"));
  g_variant_unref(properties);
}

// Subscribes before the name is requested, so updates sent after the ready file appears are heard.
// The sender is left open because launcher updates need no registered item.
void on_connected(GDBusConnection* connection, dovra::e2e::StandIn& stand_in) {
  g_dbus_connection_signal_subscribe(connection, nullptr, "com.canonical.Unity.LauncherEntry",
                                     "Update", nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                     launcher_update, &stand_in, nullptr);
}

void on_method_call(GDBusConnection* connection, const char* sender, const char*, const char*,
                    const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                    gpointer data) {
  auto* stand_in = static_cast<dovra::e2e::StandIn*>(data);
  // The only other method is RegisterStatusNotifierHost, which gets an empty answer and leaves no
  // line.
  if (std::string_view(method) != "RegisterStatusNotifierItem") {
    g_dbus_method_invocation_return_value(invocation, nullptr);
    return;
  }
  // An item may register with a bus name or with an object path. For a path such as
  // "/StatusNotifierItem" sent by ":1.42", the line records the path as sent, but the item is then
  // addressed as ":1.42".
  const char* service = nullptr;
  g_variant_get(parameters, "(&s)", &service);
  record(*stand_in, std::string("registered ") + service);
  // Lives as long as the stand-in: one item per test, so every item signal is its.
  auto* item = new Item{stand_in, service[0] == '/' ? sender : service};
  // Subscribed before the first reads, so a change made while they are under way triggers another
  // read instead of being missed. The same title or menu may thus be recorded twice.
  g_dbus_connection_signal_subscribe(connection, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     G_DBUS_SIGNAL_FLAGS_NONE, item_signal, item, nullptr);
  // Ends the use of service, which points into the invocation's parameters; the item holds its own
  // copy of the name. The answer also goes out ahead of the two reads.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  read_title(connection, item);
  read_menu(connection, item);
}

// Reports a host as present, so that items see a tray to show themselves in. The last return
// answers RegisteredStatusNotifierItems, whose list stays empty even after an item has registered.
GVariant* on_get_property(GDBusConnection*, const char*, const char*, const char*, const char* name,
                          GError**, gpointer) {
  const std::string_view property = name;
  if (property == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
  if (property == "ProtocolVersion") return g_variant_new_int32(0);
  return g_variant_new_strv(nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  static constexpr dovra::e2e::BusObject kWatcher{
      .bus_name = "org.kde.StatusNotifierWatcher",
      .object_path = "/StatusNotifierWatcher",
      .interface_xml = kInterfaceXml,
      .on_method_call = &on_method_call,
      .on_get_property = &on_get_property,
      .on_connected = &on_connected,
  };
  return dovra::e2e::run_bus_stand_in(argc, argv, kWatcher);
}
