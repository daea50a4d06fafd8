// Stands in for the desktop's notification service on a private session bus: owns
// org.freedesktop.Notifications and records every notification as one tab-separated line:
// "Notify <app name> <summary> <body> <desktop-entry hint> <icon width>x<icon height>".
// A notification whose summary starts with "[click]" is clicked at once (ActionInvoked with
// "default"), as a person would.
//
// usage: dovra-e2e-notifications <record-file> <ready-file>
// The ready file appears once the name is owned. SIGTERM ends it.

#include <fstream>
#include <string_view>

#include "tests/e2e/stand_ins/bus_stand_in.hpp"

namespace {

constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// GDBus checks incoming calls against this description before the handler runs, so the format
// strings used to unpack the parameters below must match the argument types given here.
constexpr const char* kInterfaceXml = R"xml(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>
)xml";

// Appends one line for a Notify call. For example, a first call with no hints gives the app name,
// summary and body, then an empty entry field and "0x0 id 1"; the id follows the size after a
// space, not a tab.
void record_notify(const dovra::e2e::StandIn& stand_in, GVariant* parameters, guint32 id) {
  const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
  guint32 replaces = 0;
  GVariantIter* actions = nullptr;
  GVariant* hints = nullptr;
  gint timeout = 0;
  // The "&s" strings point into the parameters and are not freed. The actions iterator and the
  // hints are handed over to this function, which releases both at the end.
  g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body,
                &actions, &hints, &timeout);
  // The lookup leaves this untouched when the hint is absent or not a string, so the field is then
  // empty. A found value points into hints, which must therefore live until the line is written.
  const char* entry = "";
  g_variant_lookup(hints, "desktop-entry", "&s", &entry);
  gint width = 0, height = 0;
  if (GVariant* image = g_variant_lookup_value(hints, "image-data", nullptr)) {
    // Reading a child with the wrong format is an error in GLib, so an image of another shape is
    // passed over and the size stays 0x0. The first two children are the width and height.
    if (g_variant_is_of_type(image, G_VARIANT_TYPE("(iiibiiay)"))) {
      g_variant_get_child(image, 0, "i", &width);
      g_variant_get_child(image, 1, "i", &height);
    }
    g_variant_unref(image);
  }
  std::ofstream(stand_in.record_path, std::ios::app)
      << "Notify\t" << app << '\t' << summary << '\t' << body << '\t' << entry << '\t' << width
      << 'x' << height << " id " << id << '\n';
  g_variant_iter_free(actions);
  g_variant_unref(hints);
}

void on_method_call(GDBusConnection* connection, const char*, const char*, const char*,
                    const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                    gpointer data) {
  auto* stand_in = static_cast<dovra::e2e::StandIn*>(data);
  const std::string_view name = method;
  if (name == "Notify") {
    // last_id starts at 0, so the first notification gets 1, the second 2.
    const guint32 id = ++stand_in->last_id;
    record_notify(*stand_in, parameters, id);
    const char* summary = nullptr;
    g_variant_get_child(parameters, 3, "&s", &summary);
    // Decided before the reply: returning a value gives up the invocation, which owns the
    // parameters that summary points into.
    const bool click = std::string_view(summary).starts_with("[click]");
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
    // Sent after the reply, so the caller already knows the id when the click on it arrives. The
    // null destination makes it a broadcast.
    if (click) {
      g_dbus_connection_emit_signal(connection, nullptr, kPath, kInterface, "ActionInvoked",
                                    g_variant_new("(us)", id, "default"), nullptr);
    }
    return;
  }
  // Only records the request; no NotificationClosed signal follows.
  if (name == "CloseNotification") {
    guint32 id = 0;
    g_variant_get(parameters, "(u)", &id);
    std::ofstream(stand_in->record_path, std::ios::app) << "Close\t" << id << '\n';
    g_dbus_method_invocation_return_value(invocation, nullptr);
    return;
  }
  if (name == "GetCapabilities") {
    // The "^as" format needs the closing null to find the end of the array.
    const char* capabilities[] = {"actions", "body", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
    return;
  }
  // GDBus rejects methods that the interface does not list, so only GetServerInformation gets this
  // far.
  g_dbus_method_invocation_return_value(invocation,
                                        g_variant_new("(ssss)", "stand-in", "dovra", "1", "1.2"));
}

}  // namespace

int main(int argc, char** argv) {
  static constexpr dovra::e2e::BusObject kNotifications{
      .bus_name = kInterface,
      .object_path = kPath,
      .interface_xml = kInterfaceXml,
      .on_method_call = &on_method_call,
  };
  return dovra::e2e::run_bus_stand_in(argc, argv, kNotifications);
}
