#include "tests/contract/gtk_under_test.hpp"

#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <stdlib.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>

#include "platform/gtk/gtk_backend.hpp"
#include "platform/gtk/gtk_window.hpp"

namespace dovra::platform::contract {
namespace {

const std::filesystem::path& temporary_home() {
  static const std::filesystem::path home = [] {
    char pattern[] = "/tmp/dovra-contract-XXXXXX";
    std::filesystem::path made = mkdtemp(pattern) ? pattern : "/tmp";
    setenv("HOME", made.c_str(), 1);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(temporary_home(), ignored);
    });
    return made;
  }();
  return home;
}

// A safety net against a hang, not a measurement.
bool pump_until(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return true;
}

struct Call {
  bool done = false;
  std::string answer;
};

}  // namespace

std::unique_ptr<AppBackend> GtkUnderTest::make_backend() {
  static int count = 0;
  const auto folder = temporary_home() / std::to_string(++count);
  setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1);
  return gtk::make_backend();
}

bool GtkUnderTest::is_visible(const Window& window) {
  auto& native = dynamic_cast<gtk::GtkWebWindow&>(window.backend());
  return native.native_window() && gtk_widget_get_visible(GTK_WIDGET(native.native_window()));
}

std::optional<std::string> GtkUnderTest::invoke_from_page(const AppHandle&, const Window& window,
                                                          const std::string& command) {
  WebKitWebView* view = dynamic_cast<gtk::GtkWebWindow&>(window.backend()).web_view();
  if (!pump_until([&] {
        const char* uri = webkit_web_view_get_uri(view);
        return uri && std::string_view(uri) != "about:blank" && !webkit_web_view_is_loading(view);
      })) {
    return std::nullopt;
  }
  auto call = std::make_shared<Call>();
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&arguments, "{sv}", "command", g_variant_new_string(command.c_str()));
  webkit_web_view_call_async_javascript_function(
      view,
      "return await window.__DOVRA_INTERNALS__.invoke(command).then("
      "  (value) => 'ok:' + JSON.stringify(value), (error) => 'error:' + error);",
      -1, g_variant_builder_end(&arguments), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* held = static_cast<std::shared_ptr<Call>*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (value) {
          char* text = jsc_value_to_string(value);
          (*held)->answer = text;
          g_free(text);
          g_object_unref(value);
        } else {
          (*held)->answer = std::string("<script failed: ") + error->message + ">";
          g_error_free(error);
        }
        (*held)->done = true;
        delete held;
      },
      new std::shared_ptr<Call>(call));
  if (!pump_until([&] { return call->done; })) return std::nullopt;
  return call->answer;
}

}  // namespace dovra::platform::contract
