/*
 * Runs an HTTP server on a thread of its own and hands its requests to a Site. start() launches
 * serve() and blocks on a promise until listening has succeeded or failed; after success the loop
 * runs until the destructor posts a quit and joins the thread. The server is created, used and
 * released inside serve(), between pushing and popping the context.
 */
#include "tests/web_service/server_thread.hpp"

#include <string>

namespace dovra::test_service {

namespace {

void on_request(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer site) {
  static_cast<Site*>(site)->respond(message);
}

gboolean quit_loop(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

std::uint16_t bound_port(SoupServer* server) {
  GSList* uris = soup_server_get_uris(server);
  const int port = uris != nullptr ? g_uri_get_port(static_cast<GUri*>(uris->data)) : 0;
  // Frees the list together with the GUri objects in it, so the port has to be read before.
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(&g_uri_unref));
  return static_cast<std::uint16_t>(port);
}

}  // namespace

ServerThread::ServerThread()
    : context_(g_main_context_new()), loop_(g_main_loop_new(context_.get(), FALSE)) {}

Result<std::unique_ptr<ServerThread>> ServerThread::start(std::uint16_t port, Site& site) {
  std::unique_ptr<ServerThread> server(new ServerThread);
  std::promise<Result<void>> listening;
  std::future<Result<void>> listened = listening.get_future();
  ServerThread* self = server.get();
  server->thread_ =
      std::thread([self, port, &site, &listening] { self->serve(port, site, listening); });
  Result<void> outcome = listened.get();
  if (!outcome) {
    // serve() has already reported the failure and is just cleaning up. Joining here leaves no
    // joinable thread, so the destructor returns early.
    server->thread_.join();
    return outcome.error();
  }
  return server;
}

ServerThread::~ServerThread() {
  if (!thread_.joinable()) return;  // it never got to listen
  // Quitting through the context, not directly: the loop may not be running yet.
  GSource* quit = g_idle_source_new();
  g_source_set_callback(quit, &quit_loop, loop_.get(), nullptr);
  g_source_attach(quit, context_.get());
  g_source_unref(quit);
  thread_.join();
}

void ServerThread::serve(std::uint16_t port, Site& site, std::promise<Result<void>>& listening) {
  g_main_context_push_thread_default(context_.get());
  {
    // Created after the push, because libsoup takes the thread-default context when it starts
    // listening; the handlers then run on this thread.
    GObjectHandle<SoupServer> server(SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, nullptr)));
    soup_server_add_handler(server.get(), nullptr, &on_request, &site, nullptr);
    GError* raw_error = nullptr;
    if (!soup_server_listen_local(server.get(), port, SoupServerListenOptions{}, &raw_error)) {
      const ErrorHandle error(raw_error);
      listening.set_value(
          make_error("cannot listen on port " + std::to_string(port) + ": " + error->message));
    } else {
      // Stored before the promise is set, so port() is right as soon as start() returns.
      port_ = bound_port(server.get());
      listening.set_value({});  // from here on `listening` belongs to the starting thread
      g_main_loop_run(loop_.get());
      soup_server_disconnect(server.get());
    }
  }
  // Let the closed connections finish their clean-up before the context goes away.
  while (g_main_context_iteration(context_.get(), FALSE)) {
  }
  g_main_context_pop_thread_default(context_.get());
}

}  // namespace dovra::test_service
