// Stands in for the desktop's file manager on a private session bus: owns
// org.freedesktop.FileManager1 and records every request as "<method> <uri>" lines.
//
// usage: dovra-e2e-file-manager <record-file> <ready-file>
// The ready file appears once the name is owned. SIGTERM ends it.

#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// All three methods take the same arguments, an array of strings and a string, which is why
// on_method_call can unpack any of them with one format. GDBus itself turns away calls that don't
// match this description, so a method added here with other arguments needs its own unpacking
// there.
constexpr const char* kInterfaceXml = R"xml(
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowFolders">
      <arg type="as" name="URIs" direction="in"/>
      <arg type="s" name="StartupId" direction="in"/>
    </method>
    <method name="ShowItems">
      <arg type="as" name="URIs" direction="in"/>
      <arg type="s" name="StartupId" direction="in"/>
    </method>
    <method name="ShowItemProperties">
      <arg type="as" name="URIs" direction="in"/>
      <arg type="s" name="StartupId" direction="in"/>
    </method>
  </interface>
</node>
)xml";

// One instance lives on main's stack and reaches every callback as user data. That holds because
// the callbacks run from the main loop, which ends before main returns.
struct StandIn {
  std::string record_path;
  std::string ready_path;
  GDBusNodeInfo* introspection = nullptr;
  GMainLoop* loop = nullptr;
  int exit_status = 0;
};

void on_method_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* stand_in = static_cast<StandIn*>(data);
  GVariantIter* uris = nullptr;
  const char* startup_id = nullptr;
  // The "as" part allocates an iterator that has to be freed below, while "&s" only borrows text
  // owned by the parameters.
  g_variant_get(parameters, "(as&s)", &uris, &startup_id);
  {
    // Opened for appending on each call and closed at the end of this block, before the reply goes
    // out, so a caller that waits for its reply finds the lines already written. ShowItems with
    // two URIs adds two lines; an empty array adds none.
    std::ofstream record(stand_in->record_path, std::ios::app);
    const char* uri = nullptr;
    while (g_variant_iter_next(uris, "&s", &uri)) record << method << ' ' << uri << '\n';
  }
  g_variant_iter_free(uris);
  // A null value sends an empty reply, which fits methods without output arguments. The call also
  // takes over the invocation, so it must not be used afterwards.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

constexpr GDBusInterfaceVTable kVTable = {&on_method_call, nullptr, nullptr, {}};

// GDBus runs this before it asks for the name, so the object is in place by the time a client can
// find the name's owner.
void on_bus_acquired(GDBusConnection* connection, const char*, gpointer data) {
  auto* stand_in = static_cast<StandIn*>(data);
  GError* error = nullptr;
  if (g_dbus_connection_register_object(connection, "/org/freedesktop/FileManager1",
                                        stand_in->introspection->interfaces[0], &kVTable, stand_in,
                                        nullptr, &error) == 0) {
    std::fprintf(stderr, "cannot register the file manager object: %s\n", error->message);
    g_error_free(error);
    stand_in->exit_status = 1;
    g_main_loop_quit(stand_in->loop);
  }
}

void on_name_acquired(GDBusConnection*, const char*, gpointer data) {
  auto* stand_in = static_cast<StandIn*>(data);
  std::ofstream(stand_in->ready_path) << "ready\n";
}

// Also runs when there is no bus connection at all. Since the name is requested without queueing,
// a name that is already taken ends here instead of waiting.
void on_name_lost(GDBusConnection*, const char* name, gpointer data) {
  auto* stand_in = static_cast<StandIn*>(data);
  std::fprintf(stderr, "could not own %s on the session bus\n", name);
  stand_in->exit_status = 1;
  g_main_loop_quit(stand_in->loop);
}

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
  // The signal arrives as a main loop event rather than in a signal handler, so on_terminate may
  // call GLib freely and main still reaches its cleanup.
  g_unix_signal_add(SIGTERM, &on_terminate, &stand_in);

  const guint owner = g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.FileManager1",
                                     G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, &on_bus_acquired,
                                     &on_name_acquired, &on_name_lost, &stand_in, nullptr);
  g_main_loop_run(stand_in.loop);

  g_bus_unown_name(owner);
  g_main_loop_unref(stand_in.loop);
  g_dbus_node_info_unref(stand_in.introspection);
  return stand_in.exit_status;
}
