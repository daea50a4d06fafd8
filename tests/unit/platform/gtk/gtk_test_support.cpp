#include "tests/unit/platform/gtk/gtk_test_support.hpp"

#include <gtest/gtest.h>
#include <jsc/jsc.h>
#include <stdlib.h>

#include <memory>
#include <optional>

#include "config/builtin_config.hpp"
#include "platform/gtk/gtk_backend.hpp"
#include "platform/gtk/gtk_window.hpp"

namespace dovra::platform::gtk::testing {
namespace {

class GtkEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/dovra-gtk-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home_ = pattern;
    setenv("HOME", home_.c_str(), 1);
    setenv("XDG_DATA_HOME", (home_ / ".local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home_ / ".cache").c_str(), 1);

    auto config = config::BuiltinConfig::create();
    ASSERT_TRUE(config) << config.error().message;
    config_ = std::make_shared<const config::BuiltinConfig>(std::move(*config));
    backend_ = make_backend();
    auto initialised = backend_->initialise(BackendSetup{
        .identity = config_,
        .on_command =
            [](const CommandRequest& request, const CommandReply& reply) {
              if (command_handler()) command_handler()(request, reply);
            },
    });
    ASSERT_TRUE(initialised) << initialised.error().message;
  }

  void TearDown() override {
    backend_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }

  std::filesystem::path home_;
  std::shared_ptr<const config::BuiltinConfig> config_;
  std::unique_ptr<AppBackend> backend_;
};

GtkEnvironment* environment = nullptr;

struct Evaluation {
  bool done = false;
  std::string text;
};

void evaluation_finished(GObject* view, GAsyncResult* result, gpointer data) {
  auto* evaluation = static_cast<std::shared_ptr<Evaluation>*>(data);
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) {
    char* text = jsc_value_to_string(value);
    (*evaluation)->text = text;
    g_free(text);
    g_object_unref(value);
  } else {
    (*evaluation)->text = std::string("<error: ") + error->message + ">";
    g_error_free(error);
  }
  (*evaluation)->done = true;
  delete evaluation;
}

}  // namespace

AppBackend& backend() { return *environment->backend_; }
const std::filesystem::path& home_folder() { return environment->home_; }

bool pump_until(const std::function<bool()>& condition, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return true;
}

void pump_for(std::chrono::milliseconds duration) {
  const auto deadline = std::chrono::steady_clock::now() + duration;
  pump_until([&] { return std::chrono::steady_clock::now() > deadline; });
}

WebKitWebView* view_of(const Window& window) {
  return dynamic_cast<GtkWebWindow&>(window.backend()).web_view();
}

GtkWindow* native_window_of(const Window& window) {
  return dynamic_cast<GtkWebWindow&>(window.backend()).native_window();
}

void press_control_key(GtkWindow* window, guint keyval) {
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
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
  auto evaluation = std::make_shared<Evaluation>();
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                      evaluation_finished,
                                      new std::shared_ptr<Evaluation>(evaluation));
  if (!pump_until([&] { return evaluation->done; })) return "<no answer>";
  return evaluation->text;
}

bool wait_for_page(WebKitWebView* view, const std::string& condition) {
  return pump_until([&] { return evaluate(view, "!!(" + condition + ")") == "true"; });
}

CommandHandler& command_handler() {
  static CommandHandler handler;
  return handler;
}

Result<Window> build(WindowDescription description) {
  return backend().build_window(std::move(description));
}

WindowDescription hidden_window(std::string label, WindowUrl url) {
  WindowDescription description;
  description.label = std::move(label);
  description.url = std::move(url);
  description.visible = false;
  return description;
}

}  // namespace dovra::platform::gtk::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  dovra::platform::gtk::testing::environment = new dovra::platform::gtk::testing::GtkEnvironment;
  ::testing::AddGlobalTestEnvironment(dovra::platform::gtk::testing::environment);
  return RUN_ALL_TESTS();
}
