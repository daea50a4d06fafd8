// The yardstick for the shell's start-up: one GTK window holding one WebKit web view, a
// built-in page on a scheme of its own that probes the service and hands the window over to
// its app page, and persistent website data in the user's folders. Nothing else: no
// configuration, no bridge, no hooks, no services. The view has the engine's default settings,
// or with --matched the shell's own (make_web_settings), so that only what the shell does
// around the view is left to compare.
//
//   startup_baseline [--matched] http://localhost:<port>

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "platform/gtk/web_settings.hpp"

namespace {

constexpr const char* kScheme = "bench-page";
constexpr int kWidth = 1280;
constexpr int kHeight = 832;

// The origin comes in the page's query, so nothing is pasted into the page's text.
constexpr std::string_view kPage = R"html(<!doctype html>
<html lang="en">
<head><meta charset="utf-8"><title>Baseline</title></head>
<body>
<script>
"use strict";
const origin = new URLSearchParams(location.search).get("origin");
fetch(new URL("/icon.svg", origin), { mode: "no-cors", cache: "no-store" })
  .then(() => location.replace(new URL("/app", origin)));
</script>
</body>
</html>
)html";

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

void serve_page(WebKitURISchemeRequest* request, gpointer) {
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_data(
      kPage.data(), static_cast<gssize>(kPage.size()), nullptr));
  webkit_uri_scheme_request_finish(request, stream.get(), static_cast<gint64>(kPage.size()),
                                   "text/html");
}

// Website data where a desktop program keeps it, as the shell does.
GObjectPtr<WebKitWebContext> make_web_context() {
  const std::string data = std::string(g_get_user_data_dir()) + "/dovra-bench-baseline";
  const std::string cache = std::string(g_get_user_cache_dir()) + "/dovra-bench-baseline";
  GObjectPtr<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  GObjectPtr<WebKitWebContext> context(
      webkit_web_context_new_with_website_data_manager(manager.get()));

  // Cookies stay in memory unless given a file in an existing folder.
  g_mkdir_with_parents(data.c_str(), 0700);
  const std::string cookies = data + "/cookies.sqlite";
  webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context.get()),
                                               cookies.c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

  webkit_web_context_register_uri_scheme(context.get(), kScheme, serve_page, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  return context;
}

// Ends the program the way closing the window does.
gboolean close_window(gpointer window) {
  gtk_widget_destroy(GTK_WIDGET(window));
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "startup_baseline: cannot open the display\n");
    return 1;
  }
  const bool matched = argc == 3 && std::string_view(argv[1]) == "--matched";
  if (argc != 2 && !matched) {
    std::fprintf(stderr, "usage: startup_baseline [--matched] <service origin>\n");
    return 2;
  }
  const char* service = argv[argc - 1];
  GUri* parsed = g_uri_parse(service, G_URI_FLAGS_NONE, nullptr);
  if (parsed == nullptr) {
    std::fprintf(stderr, "startup_baseline: not a URL: %s\n", service);
    return 2;
  }
  g_uri_unref(parsed);

  GObjectPtr<WebKitWebContext> context = make_web_context();
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
  auto settings = matched ? dovra::platform::gtk::make_web_settings()
                          : dovra::glib::GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(),
                                            "settings", settings.get(), nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_unix_signal_add(SIGTERM, close_window, window);
  g_unix_signal_add(SIGINT, close_window, window);

  char* origin = g_uri_escape_string(service, nullptr, FALSE);
  const std::string page = std::string(kScheme) + "://page/?origin=" + origin;
  g_free(origin);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), page.c_str());
  gtk_widget_show_all(window);

  gtk_main();
  return 0;
}
