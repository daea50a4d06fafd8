#include "src/main/startup.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "src/window/main_window.hpp"

namespace dovra::shell {

namespace {

constexpr std::size_t kConfigThreadStack = std::size_t{8} << 20;

[[noreturn]] void stop(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::exit(1);
}

}  // namespace

Result<config::BuiltinConfig> build_config_on_large_stack() {
  struct Job {
    std::optional<Result<config::BuiltinConfig>> result;
  } job;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) {
    return make_error("unable to create thread with 8MiB stack");
  }
  pthread_attr_setstacksize(&attributes, kConfigThreadStack);
  pthread_t thread;
  const int created = pthread_create(
      &thread, &attributes,
      [](void* argument) -> void* {
        static_cast<Job*>(argument)->result = config::BuiltinConfig::create();
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  if (created != 0) return make_error("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  if (!job.result->ok()) {
    return make_error("the generated configuration failed during creation: " +
                      job.result->error().message);
  }
  return std::move(*job.result);
}

Result<void> setup(platform::AppHandle& app) {
  if (auto main_window = window::create_main_window(app); !main_window) {
    return main_window.error();
  }
  return {};
}

void on_run_event(platform::AppHandle& app, platform::RunEvent& event) {
  if (event.kind() == platform::RunEvent::Kind::reopen) window::show_main_window(app);
}

int run_shell(std::unique_ptr<platform::AppBackend> backend, PlatformServices services) {
  platform::ApplicationBuilder builder(std::move(backend));
  // Registration order is start order.
  if (services.log) builder.register_service(services.log);
  if (services.opener) builder.register_service(services.opener);
  builder.setup(setup);

  auto config = build_config_on_large_stack();
  if (!config) stop(config.error().message);

  auto application = builder.build(*config);
  if (!application) stop("error while building Dovra: " + application.error().message);
  return application->run(on_run_event);
}

}  // namespace dovra::shell
