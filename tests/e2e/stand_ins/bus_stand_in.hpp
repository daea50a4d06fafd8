#pragma once

#include <gio/gio.h>

#include <string>

namespace dovra::e2e {

// What the handler gets as its user data.
struct StandIn {
  std::string record_path;  // where the handler records the calls, one line each
  guint32 last_id = 0;      // for handlers that hand out numbers
};

// What a stand-in for a desktop service on the session bus offers: one object with one
// interface, whose method calls a handler answers (and its properties, when it has some).
struct BusObject {
  const char* bus_name;
  const char* object_path;
  const char* interface_xml;  // introspection XML with exactly one interface
  GDBusInterfaceMethodCallFunc on_method_call;
  GDBusInterfaceGetPropertyFunc on_get_property = nullptr;
  // Runs once the object is registered, before the name is asked for: to listen to others.
  void (*on_connected)(GDBusConnection* connection, StandIn& stand_in) = nullptr;
};

// The stand-in's main: "<program> <record-file> <ready-file>". Owns the name, writes the
// ready file once it is owned, serves until SIGTERM; 1 when the name or object cannot be
// had, 2 on wrong usage.
int run_bus_stand_in(int argc, char** argv, const BusObject& object);

}  // namespace dovra::e2e
