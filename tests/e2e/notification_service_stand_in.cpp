// Stands in for the desktop's notification service on a private session bus: owns
// org.freedesktop.Notifications and records every notification as one tab-separated line:
// "Notify <app name> <summary> <body> <desktop-entry hint> <icon width>x<icon height>".
// A notification whose summary starts with "[click]" is clicked at once (ActionInvoked with
// "default"), as a person would.
//
// usage: dovra-e2e-notifications <record-file> <ready-file>
// The ready file appears once the name is owned. SIGTERM ends it.

#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

namespace {

constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// GDBus checks incoming calls against this description: a method that is not listed, or arguments
// of other types, are answered with an error before on_method_call runs. The order of Notify's
// arguments must therefore agree with the format string in record_notify and with the index used
// for the summary.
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

// The state shared by all callbacks, handed to them as their data pointer. It lives in main's
// frame and outlasts the loop. The introspection data and the loop must be set before the name is
// asked for, since the bus callbacks use both.
struct StandIn {
  std::string record_path;
  std::string ready_path;
  GDBusNodeInfo* introspection = nullptr;
  GMainLoop* loop = nullptr;
  // Raised before use, so the first notification gets 1.
  guint32 last_id = 0;
  int exit_status = 0;
};

// Writes one line per notification, such as "Notify, app, summary, body, entry, 64x64 id 1" with
// tabs for the commas; the id follows the size in the same field. The replaced id, icon name,
// actions and timeout are unpacked but not recorded.
void record_notify(StandIn& stand_in, GVariant* parameters, guint32 id) {
  const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
  guint32 replaces = 0;
  GVariantIter* actions = nullptr;
  GVariant* hints = nullptr;
  gint timeout = 0;
  // The strings marked & are borrowed and stay valid only as long as the parameters do. The
  // actions iterator and the hints are the caller's own and are released at the end.
  g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body,
                &actions, &hints, &timeout);
  const char* entry = "";
  // Stays empty when the hint is missing or is not a string. It points into the hints, so these
  // are released only after the line is written.
  g_variant_lookup(hints, "desktop-entry", "&s", &entry);
  gint width = 0, height = 0;
  if (GVariant* image = g_variant_lookup_value(hints, "image-data", nullptr)) {
    // The typed reads below are only allowed on a value of this shape; for another type, or
    // without the hint, the size is recorded as 0x0.
    if (g_variant_is_of_type(image, G_VARIANT_TYPE("(iiibiiay)"))) {
      g_variant_get_child(image, 0, "i", &width);
      g_variant_get_child(image, 1, "i", &height);
    }
    g_variant_unref(image);
  }
  // The temporary stream closes at the end of the statement, so the line is in the file before the
  // caller gets its reply.
  std::ofstream(stand_in.record_path, std::ios::app)
      << "Notify\t" << app << '\t' << summary << '\t' << body << '\t' << entry << '\t' << width
      << 'x' << height << " id " << id << '\n';
  g_variant_iter_free(actions);
  g_variant_unref(hints);
}

void on_method_call(GDBusConnection* connection, const char*, const char*, const char*,
                    const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                    gpointer data) {
  auto* stand_in = static_cast<StandIn*>(data);
  const std::string_view name = method;
  if (name == "Notify") {
    const guint32 id = ++stand_in->last_id;
    record_notify(*stand_in, parameters, id);
    const char* summary = nullptr;
    // Index 3 follows the app name, the replaced id and the icon. The text belongs to the
    // parameters, which may go away with the invocation once the reply is sent, so the click is
    // decided before that.
    g_variant_get_child(parameters, 3, "&s", &summary);
    const bool click = std::string_view(summary).starts_with("[click]");
    // The reply goes out before the signal: the client needs the id to tell which of its
    // notifications was clicked.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
    if (click) {
      g_dbus_connection_emit_signal(connection, nullptr, kPath, kInterface, "ActionInvoked",
                                    g_variant_new("(us)", id, "default"), nullptr);
    }
    return;
  }
  if (name == "CloseNotification") {
    guint32 id = 0;
    g_variant_get(parameters, "(u)", &id);
    std::ofstream(stand_in->record_path, std::ios::app) << "Close\t" << id << '\n';
    g_dbus_method_invocation_return_value(invocation, nullptr);
    return;
  }
  if (name == "GetCapabilities") {
    const char* capabilities[] = {"actions", "body", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
    return;
  }
  // GetServerInformation is the only listed method left at this point. The four strings are name,
  // vendor, version and the version of the notification specification.
  g_dbus_method_invocation_return_value(invocation,
                                        g_variant_new("(ssss)", "stand-in", "dovra", "1", "1.2"));
}

// The interface declares no properties, so the handlers for reading and writing them stay null.
constexpr GDBusInterfaceVTable kVTable = {&on_method_call, nullptr, nullptr, {}};

// GDBus calls this before it asks for the name, so the object is in place when clients can first
// find it. A registration id of 0 means failure and ends the program with status 1.
void on_bus_acquired(GDBusConnection* connection, const char*, gpointer data) {
  auto* stand_in = static_cast<StandIn*>(data);
  GError* error = nullptr;
  if (g_dbus_connection_register_object(connection, kPath, stand_in->introspection->interfaces[0],
                                        &kVTable, stand_in, nullptr, &error) == 0) {
    std::fprintf(stderr, "cannot register the notifications object: %s\n", error->message);
    g_error_free(error);
    stand_in->exit_status = 1;
    g_main_loop_quit(stand_in->loop);
  }
}

void on_name_acquired(GDBusConnection*, const char*, gpointer data) {
  std::ofstream(static_cast<StandIn*>(data)->ready_path) << "ready\n";
}

// With DO_NOT_QUEUE this runs at once if another service holds the name; it also runs when there
// is no bus connection or the name is lost later. Each case ends the loop with status 1.
void on_name_lost(GDBusConnection*, const char* name, gpointer data) {
  auto* stand_in = static_cast<StandIn*>(data);
  std::fprintf(stderr, "could not own %s on the session bus\n", name);
  stand_in->exit_status = 1;
  g_main_loop_quit(stand_in->loop);
}

// Runs from the main loop, not inside the signal handler, so it may quit the loop like any
// callback. The exit status is left as it was, 0 for a normal end.
gboolean on_terminate(gpointer data) {
  g_main_loop_quit(static_cast<StandIn*>(data)->loop);
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <record-file> <ready-file>\n", argv[0]);
    return 2;
  }
  StandIn stand_in{.record_path = argv[1], .ready_path = argv[2]};
  stand_in.introspection = g_dbus_node_info_new_for_xml(kInterfaceXml, nullptr);
  stand_in.loop = g_main_loop_new(nullptr, FALSE);
  g_unix_signal_add(SIGTERM, &on_terminate, &stand_in);

  // Returns at once; the callbacks come only while the loop below runs.
  const guint owner = g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.Notifications",
                                     G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, &on_bus_acquired,
                                     &on_name_acquired, &on_name_lost, &stand_in, nullptr);
  g_main_loop_run(stand_in.loop);

  g_bus_unown_name(owner);
  g_main_loop_unref(stand_in.loop);
  g_dbus_node_info_unref(stand_in.introspection);
  return stand_in.exit_status;
}
