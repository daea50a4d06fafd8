/*
 * Sets up one application for the whole test process and gives the tests short ways to reach it.
 * The environment creates a temporary home, builds the application on a wrapped backend before the
 * first test and takes both down after the last. The accessors read through one global pointer,
 * which main sets before the tests run, so they are usable only between SetUp and TearDown.
 * Windows are built and looked up through the application's handle, while command requests from
 * pages go to a replaceable handler.
 */
#include "tests/unit/platform/gtk/gtk_test_support.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <optional>

#include "config/builtin_config.hpp"
#include "platform/gtk/gtk_backend.hpp"

namespace dovra::platform::gtk::testing {
namespace {

// The GTK backend with the pages' command requests handed to the test rather than to the
// application's dispatcher.
class CommandCapturingBackend final : public AppBackend {
 public:
  explicit CommandCapturingBackend(std::unique_ptr<AppBackend> inner) : inner_(std::move(inner)) {}

  std::string_view platform_name() const override { return inner_->platform_name(); }
  Result<void> initialise(const BackendSetup& setup) override {
    // The setup arrives as const, so a copy is changed and passed on. The handler is looked up at
    // each request, which lets a test install or clear it after the application was built.
    BackendSetup captured = setup;
    captured.on_command = [](const CommandRequest& request, const CommandReply& reply) {
      if (command_handler()) command_handler()(request, reply);
    };
    return inner_->initialise(captured);
  }
  bool is_main_thread() const override { return inner_->is_main_thread(); }
  Result<void> post(std::function<void()> task) override { return inner_->post(std::move(task)); }
  Result<std::vector<Monitor>> monitors_impl() override { return inner_->monitors_impl(); }
  bool can_position_windows() const override { return inner_->can_position_windows(); }
  Result<std::shared_ptr<NativeWindow>> build_window_impl(WindowDescription description,
                                                          std::weak_ptr<WindowCore> core) override {
    return inner_->build_window_impl(std::move(description), std::move(core));
  }
  int run(const std::function<void(RunEvent&)>& on_event) override { return inner_->run(on_event); }
  Result<void> request_exit(int code) override { return inner_->request_exit(code); }

 private:
  std::unique_ptr<AppBackend> inner_;
};

class GtkEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
    // rather than a pointer to a literal.
    char pattern[] = "/tmp/dovra-gtk-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home_ = pattern;
    // The variables are set before the backend is made, so that paths derived from them at
    // start-up fall inside the temporary folder.
    setenv("HOME", home_.c_str(), 1);
    setenv("XDG_DATA_HOME", (home_ / ".local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home_ / ".cache").c_str(), 1);

    auto config = config::BuiltinConfig::create();
    ASSERT_TRUE(config) << config.error().message;
    config_ = std::make_shared<const config::BuiltinConfig>(std::move(*config));
    ApplicationBuilder builder(std::make_unique<CommandCapturingBackend>(make_backend()));
    auto built = builder.build(config_);
    ASSERT_TRUE(built) << built.error().message;
    application_.emplace(std::move(*built->application));
  }

  void TearDown() override {
    // The application goes first, while its folder still exists. An error from the removal is
    // dropped, so leftovers don't fail the run.
    application_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }

  std::filesystem::path home_;
  std::shared_ptr<const config::BuiltinConfig> config_;
  std::optional<Application> application_;
};

GtkEnvironment* environment = nullptr;

}  // namespace

Application& application() { return *environment->application_; }
AppHandle app() { return environment->application_->handle(); }
const std::filesystem::path& home_folder() { return environment->home_; }

bool wait_for_page(WebKitWebView* view, const std::string& condition) {
  // The double negation turns a truthy result into "true": a condition that yields an element
  // counts as met, and one that yields null does not.
  return pump_until([&] { return evaluate(view, "!!(" + condition + ")") == "true"; });
}

CommandHandler& command_handler() {
  static CommandHandler handler;
  return handler;
}

Result<Window> build(WindowDescription description) {
  return app().build_window(std::move(description));
}

void destroy_windows(const std::vector<std::string>& labels) {
  for (const auto& label : labels) {
    // Labels whose window has already gone are skipped, so a test may close its own windows before
    // the clean-up.
    if (auto window = app().get_window(label)) {
      gtk_widget_destroy(GTK_WIDGET(native_window_of(*window)));
    }
  }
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
  // GoogleTest takes ownership of the registered environment and deletes it, so it is created with
  // new and not deleted here.
  dovra::platform::gtk::testing::environment = new dovra::platform::gtk::testing::GtkEnvironment;
  ::testing::AddGlobalTestEnvironment(dovra::platform::gtk::testing::environment);
  return RUN_ALL_TESTS();
}
