/*
 * Carries a launch from its arguments to an exit status. run_shell registers the services, builds
 * the configuration on a thread with a large stack, builds the application, checks the app URL and
 * runs the event loop; setup, handed to the builder beforehand, opens the window and connects what
 * depends on it. The deep-link service and the second-launch relay are shared between callbacks,
 * so a later launch's arguments reach the same main window. Failures come back as Result values,
 * and run_shell ends them in stop.
 */
#include "src/main/startup.hpp"

#include <pthread.h>

#include <optional>
#include <string>

#include "platform/services/deep_link/deep_link_service.hpp"
#include "platform/services/single_instance/single_instance_service.hpp"
#include "src/deep_link/deep_link.hpp"
#include "src/main/second_launch_relay.hpp"
#include "src/origin/app_url.hpp"
#include "src/updates/cycle/updater_service.hpp"
#include "src/window/main_window.hpp"
#include "support/log/log.hpp"

namespace dovra::shell {

namespace {

// 8 << 20 is 8,388,608 bytes, the 8MiB that the error messages below spell out; change them
// together.
constexpr std::size_t kLargeStack = std::size_t{8} << 20;

// Start-up's one way of giving up: the message on standard error, status 1.
int stop(const std::string& message) {
  log::to_standard_error(message);
  return 1;
}

}  // namespace

Result<void> run_on_large_stack(const std::function<void()>& job) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) {
    return make_error("unable to create thread with 8MiB stack");
  }
  // If the size is refused, created becomes -1 and no thread starts: the job never runs on a
  // default stack, and the attributes are still destroyed below.
  const bool sized = pthread_attr_setstacksize(&attributes, kLargeStack) == 0;
  pthread_t thread;
  const int created = sized ? pthread_create(
                                  &thread, &attributes,
                                  [](void* argument) -> void* {
                                    (*static_cast<const std::function<void()>*>(argument))();
                                    return nullptr;
                                  },
                                  const_cast<std::function<void()>*>(&job))
                            : -1;
  pthread_attr_destroy(&attributes);
  if (created != 0) return make_error("unable to create thread with 8MiB stack");
  // The thread holds only a pointer to job, so the wait keeps job and whatever it captured by
  // reference alive until the thread has finished. It also makes the job's results visible to the
  // caller.
  pthread_join(thread, nullptr);
  return {};
}

Result<config::BuiltinConfig> build_config_on_large_stack() {
  std::optional<Result<config::BuiltinConfig>> built;
  if (auto ran = run_on_large_stack([&] { built = config::BuiltinConfig::create(); }); !ran) {
    return ran.error();
  }
  // Two failures are kept apart: above, the thread could not be started; here, it ran but creating
  // the configuration failed. built holds a value by now, because the job sets it before the
  // thread ends.
  if (!built->ok()) {
    return make_error("the generated configuration failed during creation: " +
                      built->error().message);
  }
  return std::move(*built);
}

Result<void> setup(platform::AppHandle& app) {
  if (auto main_window = window::create_main_window(app); !main_window) {
    return main_window.error();
  }
  // Only now: a launch link navigates the main window, which replaces the splash page.
  deep_link::connect_deep_links(app);
  // A build without an update key starts no update thread, and setup still succeeds.
  if (updates::update_key_present(app.identity())) {
    if (auto spawned = updates::spawn_update_thread(app); !spawned) return spawned.error();
  }
  return {};
}

void on_run_event(platform::AppHandle& app, platform::RunEvent& event) {
  if (event.kind() == platform::RunEvent::Kind::reopen) window::show_main_window(app);
}

int run_shell(platform::LaunchContext launch, std::unique_ptr<platform::AppBackend> backend,
              PlatformServices services) {
  // launch is read here and again for the services below, so all of that must come before it is
  // moved into build().
  auto deep_links = std::make_shared<platform::DeepLinkService>(launch.arguments);
  // A second launch brings the main window forward, then its links navigate it.
  auto second_launches = std::make_shared<SecondLaunchRelay>(
      [deep_links](const platform::AppHandle& app, const std::vector<std::string>& arguments) {
        window::show_main_window(app);
        deep_links->publish_from_arguments(arguments);
      });

  platform::ApplicationBuilder builder(std::move(backend));
  // Registration order is start order: single instance, deep link, log, window state,
  // opener, dialog, updater. The single-instance service comes first so that a second
  // launch ends before anything else starts.
  if (services.single_instance_environment) {
    builder.register_service(std::make_shared<platform::SingleInstanceService>(
        launch.arguments,
        [second_launches](std::vector<std::string> arguments, std::string /*working_directory*/) {
          second_launches->receive(std::move(arguments));
        },
        *services.single_instance_environment, services.tell_already_running));
  }
  builder.register_service(deep_links);
  if (services.log) builder.register_service(services.log);
  if (services.window_state) builder.register_service(services.window_state);
  if (services.opener) builder.register_service(services.opener);
  if (services.dialog) builder.register_service(services.dialog);
  builder.register_service(std::make_shared<updates::UpdaterService>(launch.executable));
  builder.setup([second_launches](platform::AppHandle& app) -> Result<void> {
    if (auto done = setup(app); !done) return done;
    // Opened only after setup has succeeded, so the main window exists by the time the relay is
    // given the app.
    second_launches->open(app);
    return {};
  });

  auto config = build_config_on_large_stack();
  if (!config) return stop(config.error().message);
  // The access tables are taken from the configuration here, before the next statement moves it
  // away.
  builder.command_gate(std::make_shared<config::AccessControl>(config->access_tables()));

  auto built = builder.build(std::make_shared<const config::BuiltinConfig>(std::move(*config)),
                             std::move(launch));
  if (!built) return stop("error while building Dovra: " + built.error().message);
  // A build can succeed and still ask the process to end, as when a running shell took the launch
  // over. Returning here skips the URL check and the event loop, so such a launch prints no
  // start-up error.
  if (built->early_exit_status) return *built->early_exit_status;
  // The build setting is checked before anything can use it.
  if (auto app_url = origin::check_app_url(); !app_url) return stop(app_url.error().message);

  auto& application = *built->application;
  auto status = application.run(on_run_event);
  if (!status) return stop("Failed to setup app: " + status.error().message);
  // When a relaunch took place, its 0 replaces the event loop's own status.
  if (application.relaunch_if_requested()) return 0;
  return *status;
}

}  // namespace dovra::shell
