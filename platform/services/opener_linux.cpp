#include "platform/services/opener_linux.hpp"

#include <gio/gio.h>
#include <sys/wait.h>

#include <array>
#include <string>
#include <system_error>

#include "support/glib/gobject_ptr.hpp"

namespace dovra::platform {
namespace {

constexpr const char* kOpenerProgram = "xdg-open";
// The file manager may have to be started first, but the user is waiting.
constexpr int kFileManagerTimeoutMs = 5000;

using glib::GCharPtr;
using glib::GErrorPtr;
using glib::GObjectPtr;
using glib::GVariantPtr;

Error error_from(GError* raw) {
  GErrorPtr error(raw);
  return make_error(error ? error->message : "unknown error");
}

// Runs the system opener with one argument, without a shell, and waits for it to exit.
Result<void> run_opener(const std::string& argument) {
  std::array<char*, 3> argv{const_cast<char*>(kOpenerProgram), const_cast<char*>(argument.c_str()),
                            nullptr};
  int wait_status = 0;
  GError* error = nullptr;
  const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                              G_SPAWN_STDERR_TO_DEV_NULL);
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, flags, nullptr, nullptr, nullptr, nullptr,
                    &wait_status, &error)) {
    return error_from(error);
  }
  const std::string program(kOpenerProgram);
  if (WIFEXITED(wait_status)) {
    if (WEXITSTATUS(wait_status) == 0) return {};
    return make_error(program + " exited with status " + std::to_string(WEXITSTATUS(wait_status)));
  }
  if (WIFSIGNALED(wait_status)) {
    return make_error(program + " was ended by signal " + std::to_string(WTERMSIG(wait_status)));
  }
  return make_error(program + " did not finish");
}

// A session bus connection of our own: revealing a file is rare, and no connection is kept
// open for it.
Result<GObjectPtr<GDBusConnection>> connect_session_bus() {
  GError* error = nullptr;
  GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (!address) return error_from(error);
  auto connection = GObjectPtr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
      address.get(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error));
  if (!connection) return error_from(error);
  return connection;
}

// Asks the session's file manager to open a window on the file's folder with it selected.
Result<void> show_in_file_manager(const std::filesystem::path& file) {
  GError* error = nullptr;
  GCharPtr uri(g_filename_to_uri(file.c_str(), nullptr, &error));
  if (!uri) return error_from(error);
  auto connection = connect_session_bus();
  if (!connection) return connection.error();

  const gchar* uris[] = {uri.get(), nullptr};
  GVariantPtr reply(g_dbus_connection_call_sync(
      connection->get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, kFileManagerTimeoutMs, nullptr, &error));
  g_dbus_connection_close_sync(connection->get(), nullptr, nullptr);
  if (!reply) return error_from(error);
  return {};
}

}  // namespace

Result<void> LinuxOpener::open_url(const url::Url& url) { return run_opener(url.href()); }

Result<void> LinuxOpener::reveal_item(const std::filesystem::path& path) {
  std::error_code failure;
  auto file = std::filesystem::canonical(path, failure);
  if (failure) return make_error("cannot resolve " + path.string() + ": " + failure.message());
  if (show_in_file_manager(file)) return {};
  // Without a file manager on the bus, the folder at least opens.
  return run_opener(file.parent_path().string());
}

}  // namespace dovra::platform
