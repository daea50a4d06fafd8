#include "platform/services/opener_linux.hpp"

#include <gio/gio.h>

#include <memory>
#include <string>
#include <system_error>

#include "support/glib/gobject_ptr.hpp"

namespace dovra::platform {
namespace {

constexpr const char* kOpenerProgram = "xdg-open";
// The file manager may have to be started first. The wait is on a worker thread.
constexpr int kFileManagerTimeoutMs = 5000;

using glib::GCharPtr;
using glib::GErrorPtr;
using glib::GObjectPtr;
using glib::GVariantPtr;

Error error_from(GError* raw) {
  GErrorPtr error(raw);
  return make_error(error ? error->message : "unknown error");
}

Result<void> exit_outcome(GSubprocess* process) {
  const std::string program(kOpenerProgram);
  if (g_subprocess_get_if_exited(process)) {
    const int status = g_subprocess_get_exit_status(process);
    if (status == 0) return {};
    return make_error(program + " exited with status " + std::to_string(status));
  }
  if (g_subprocess_get_if_signaled(process)) {
    return make_error(program + " was ended by signal " +
                      std::to_string(g_subprocess_get_term_sig(process)));
  }
  return make_error(program + " did not finish");
}

void on_opener_exited(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<OpenerCompletion> done(static_cast<OpenerCompletion*>(data));
  auto* process = G_SUBPROCESS(source);
  GError* error = nullptr;
  Result<void> outcome = g_subprocess_wait_finish(process, result, &error)
                             ? exit_outcome(process)
                             : Result<void>(error_from(error));
  if (*done) (*done)(std::move(outcome));
}

// Starts the system opener with one argument, without a shell; its exit is reported to
// `done` from the main loop of the calling thread.
void run_opener(const std::string& argument, OpenerCompletion done) {
  const gchar* argv[] = {kOpenerProgram, argument.c_str(), nullptr};
  GError* error = nullptr;
  auto process = GObjectPtr<GSubprocess>::adopt(
      g_subprocess_newv(argv,
                        static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE |
                                                      G_SUBPROCESS_FLAGS_STDERR_SILENCE),
                        &error));
  if (!process) {
    if (done) done(error_from(error));
    return;
  }
  g_subprocess_wait_async(process.get(), nullptr, on_opener_exited,
                          new OpenerCompletion(std::move(done)));
}

// A session bus connection of our own: revealing a file is rare, and no connection is kept
// open for it. Finding the bus may start a helper program, which is one more reason this runs
// on a worker thread.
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
// Blocking: runs on a worker thread.
Result<void> show_in_file_manager(const std::string& file_uri) {
  auto connection = connect_session_bus();
  if (!connection) return connection.error();
  const gchar* uris[] = {file_uri.c_str(), nullptr};
  GError* error = nullptr;
  GVariantPtr reply(g_dbus_connection_call_sync(
      connection->get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, kFileManagerTimeoutMs, nullptr, &error));
  g_dbus_connection_close_sync(connection->get(), nullptr, nullptr);
  if (!reply) return error_from(error);
  return {};
}

struct RevealJob {
  std::filesystem::path file;  // canonical
  std::string file_uri;
  OpenerCompletion done;  // touched on the calling thread only
};

void show_items_on_worker(GTask* task, gpointer, gpointer data, GCancellable*) {
  const auto& job = *static_cast<const RevealJob*>(data);
  if (auto shown = show_in_file_manager(job.file_uri); !shown) {
    g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_FAILED, "%s",
                            shown.error().message.c_str());
    return;
  }
  g_task_return_boolean(task, TRUE);
}

void on_items_shown(GObject*, GAsyncResult* result, gpointer) {
  auto* task = G_TASK(result);
  auto& job = *static_cast<RevealJob*>(g_task_get_task_data(task));
  GError* error = nullptr;
  if (g_task_propagate_boolean(task, &error)) {
    if (job.done) job.done({});
    return;
  }
  g_error_free(error);
  // Without a file manager on the bus, the folder at least opens.
  run_opener(job.file.parent_path().string(), std::move(job.done));
}

}  // namespace

void LinuxOpener::open_url(const url::Url& url, OpenerCompletion done) {
  run_opener(url.href(), std::move(done));
}

void LinuxOpener::reveal_item(const std::filesystem::path& path, OpenerCompletion done) {
  std::error_code failure;
  auto file = std::filesystem::canonical(path, failure);
  if (failure) {
    if (done) done(make_error("cannot resolve " + path.string() + ": " + failure.message()));
    return;
  }
  GError* error = nullptr;
  GCharPtr uri(g_filename_to_uri(file.c_str(), nullptr, &error));
  if (!uri) {
    if (done) done(error_from(error));
    return;
  }
  auto* job = new RevealJob{std::move(file), uri.get(), std::move(done)};
  GTask* task = g_task_new(nullptr, nullptr, on_items_shown, nullptr);
  g_task_set_task_data(task, job, [](gpointer data) { delete static_cast<RevealJob*>(data); });
  g_task_run_in_thread(task, show_items_on_worker);
  g_object_unref(task);
}

}  // namespace dovra::platform
