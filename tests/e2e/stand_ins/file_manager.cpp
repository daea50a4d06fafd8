// Stands in for the desktop's file manager on a private session bus: owns
// org.freedesktop.FileManager1 and records every request as "<method> <uri>" lines.
//
// usage: dovra-e2e-file-manager <record-file> <ready-file>
// The ready file appears once the name is owned. SIGTERM ends it.

#include <fstream>

#include "tests/e2e/stand_ins/bus_stand_in.hpp"

namespace {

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

void on_method_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* stand_in = static_cast<dovra::e2e::StandIn*>(data);
  GVariantIter* uris = nullptr;
  const char* startup_id = nullptr;
  g_variant_get(parameters, "(as&s)", &uris, &startup_id);
  {
    std::ofstream record(stand_in->record_path, std::ios::app);
    const char* uri = nullptr;
    while (g_variant_iter_next(uris, "&s", &uri)) record << method << ' ' << uri << '\n';
  }
  g_variant_iter_free(uris);
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  static constexpr dovra::e2e::BusObject kFileManager{
      .bus_name = "org.freedesktop.FileManager1",
      .object_path = "/org/freedesktop/FileManager1",
      .interface_xml = kInterfaceXml,
      .on_method_call = &on_method_call,
  };
  return dovra::e2e::run_bus_stand_in(argc, argv, kFileManager);
}
