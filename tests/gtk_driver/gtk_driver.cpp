/*
 * Runs the default main context by hand, so a test can drive GTK and WebKit from its own thread.
 * The pumping functions dispatch events until a condition, a duration or a round count is met. The
 * two script runners build on them: they start an asynchronous WebKit call, then pump until its
 * callback has filled an answer shared between caller and callback.
 */
#include "tests/gtk_driver/gtk_driver.hpp"

#include <gtk/gtk.h>
#include <jsc/jsc.h>

#include <memory>

#include "platform/gtk/gtk_window.hpp"

namespace dovra::platform::gtk::driver {
namespace {

// Held through a shared_ptr by both the waiting caller and the callback, because the wait can time
// out first; a late callback then still writes into live memory.
struct Answer {
  bool done = false;
  std::string text;
};

// Reads a script's result, or its error, into the answer it was given.
template <JSCValue* (*Finish)(WebKitWebView*, GAsyncResult*, GError**)>
void finished(GObject* view, GAsyncResult* result, gpointer data) {
  // The callback owns this heap-allocated shared_ptr and deletes it as its last step; the waiting
  // caller keeps its own copy.
  auto* answer = static_cast<std::shared_ptr<Answer>*>(data);
  GError* error = nullptr;
  if (JSCValue* value = Finish(WEBKIT_WEB_VIEW(view), result, &error)) {
    char* text = jsc_value_to_string(value);
    (*answer)->text = text;
    g_free(text);
    g_object_unref(value);
  } else {
    (*answer)->text = std::string("<error: ") + error->message + ">";
    g_error_free(error);
  }
  (*answer)->done = true;
  delete answer;
}

std::string wait_for(const std::shared_ptr<Answer>& answer) {
  // The callback runs from the main context, so it gets its turn during this pumping; blocking
  // here without iterating would keep the answer from arriving.
  if (!pump_until([&] { return answer->done; })) return "<no answer>";
  return answer->text;
}

}  // namespace

bool pump_until(const std::function<bool()>& condition, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // The iteration does not block, so the condition and the deadline are checked again even when
    // no event comes. The one-millisecond sleep keeps an idle wait from spinning.
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return true;
}

void pump_for(std::chrono::milliseconds duration) {
  const auto deadline = std::chrono::steady_clock::now() + duration;
  // The default limit of pump_until applies here too, so a duration above 30 seconds ends at about
  // 30.
  pump_until([&] { return std::chrono::steady_clock::now() > deadline; });
}

void settle() {
  // Handling the events of one round can issue new requests, whose answers need another round
  // trip; three rounds cover such chains up to that depth.
  for (int round = 0; round < 3; ++round) {
    gdk_display_sync(gdk_display_get_default());
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
}

WebKitWebView* view_of(const Window& window) {
  // The cast is to a reference, so a window of another backend throws std::bad_cast instead of
  // giving a null view.
  return dynamic_cast<GtkWebWindow&>(*window.native()).web_view();
}

GtkWindow* native_window_of(const Window& window) {
  return dynamic_cast<GtkWebWindow&>(*window.native()).native_window();
}

void press_control_key(GtkWindow* window, guint keyval) {
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  // The event takes its own reference on the window, because gdk_event_free releases one.
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(window))));
  event->key.keyval = keyval;
  event->key.state = GDK_CONTROL_MASK;
  gtk_widget_event(GTK_WIDGET(window), event);
  gdk_event_free(event);
}

std::string uri_of(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri ? uri : "";
}

std::string evaluate(WebKitWebView* view, const std::string& script) {
  auto answer = std::make_shared<Answer>();
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                      finished<webkit_web_view_evaluate_javascript_finish>,
                                      new std::shared_ptr<Answer>(answer));
  return wait_for(answer);
}

std::string call_function(WebKitWebView* view, const std::string& body, GVariant* arguments) {
  auto answer = std::make_shared<Answer>();
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, arguments, nullptr, nullptr, nullptr,
      finished<webkit_web_view_call_async_javascript_function_finish>,
      new std::shared_ptr<Answer>(answer));
  return wait_for(answer);
}

}  // namespace dovra::platform::gtk::driver
