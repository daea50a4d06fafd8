/*
 * Serves one D-Bus object from a GLib main loop until something quits the loop. run_bus_stand_in
 * keeps a Service on its stack and hands its address to the callbacks, which share its loop and
 * exit status through it. Getting the bus connection registers the object, and owning the name
 * then writes the ready file. SIGTERM ends the loop with status 0, while a failed registration or
 * a lost name goes through fail() and ends it with 1.
 */
#include "tests/e2e/stand_ins/bus_stand_in.hpp"

#include <glib-unix.h>

#include <cstdio>
#include <fstream>

namespace dovra::e2e {
namespace {

struct Service {
  const BusObject& object;
  StandIn stand_in;
  std::string ready_path;
  GDBusNodeInfo* introspection = nullptr;
  GMainLoop* loop = nullptr;
  GDBusInterfaceVTable vtable{};
  int exit_status = 0;

  void fail() {
    exit_status = 1;
    g_main_loop_quit(loop);
  }
};

// GLib calls this before it requests the name, so a client that sees the name owned also finds the
// object.
void on_bus_acquired(GDBusConnection* connection, const char*, gpointer data) {
  auto& service = *static_cast<Service*>(data);
  GError* error = nullptr;
  if (g_dbus_connection_register_object(connection, service.object.object_path,
                                        service.introspection->interfaces[0], &service.vtable,
                                        &service.stand_in, nullptr, &error) == 0) {
    std::fprintf(stderr, "cannot register %s: %s\n", service.object.object_path, error->message);
    g_error_free(error);
    service.fail();
    return;
  }
  if (service.object.on_connected) service.object.on_connected(connection, service.stand_in);
}

// The temporary stream closes at the end of the statement, so the line is written out at once.
void on_name_acquired(GDBusConnection*, const char*, gpointer data) {
  std::ofstream(static_cast<Service*>(data)->ready_path) << "ready\n";
}

// Also called, with a null connection, when the bus cannot be reached. Because of DO_NOT_QUEUE, a
// name that is already taken ends up here instead of waiting for its owner to leave.
void on_name_lost(GDBusConnection*, const char* name, gpointer data) {
  std::fprintf(stderr, "could not own %s on the session bus\n", name);
  static_cast<Service*>(data)->fail();
}

gboolean on_terminate(gpointer data) {
  g_main_loop_quit(static_cast<Service*>(data)->loop);
  return G_SOURCE_REMOVE;
}

}  // namespace

int run_bus_stand_in(int argc, char** argv, const BusObject& object) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <record-file> <ready-file>\n", argv[0]);
    return 2;
  }
  Service service{.object = object, .stand_in = {.record_path = argv[1]}, .ready_path = argv[2]};
  service.vtable.method_call = object.on_method_call;
  service.vtable.get_property = object.on_get_property;
  service.introspection = g_dbus_node_info_new_for_xml(object.interface_xml, nullptr);
  if (!service.introspection || !service.introspection->interfaces[0]) {
    std::fprintf(stderr, "the stand-in's interface description does not parse\n");
    return 1;
  }
  service.loop = g_main_loop_new(nullptr, FALSE);
  // GLib runs this callback from the main loop, not in signal context, so it may quit the loop
  // directly.
  g_unix_signal_add(SIGTERM, &on_terminate, &service);

  const guint owner =
      g_bus_own_name(G_BUS_TYPE_SESSION, object.bus_name, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                     &on_bus_acquired, &on_name_acquired, &on_name_lost, &service, nullptr);
  g_main_loop_run(service.loop);

  g_bus_unown_name(owner);
  g_main_loop_unref(service.loop);
  g_dbus_node_info_unref(service.introspection);
  return service.exit_status;
}

}  // namespace dovra::e2e
