#include "platform/application.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <utility>

namespace dovra::platform {

struct AppState {
  std::unique_ptr<AppBackend> backend;
  std::vector<std::shared_ptr<Service>> services;
  SetupStep setup;
  config::BuiltinConfig config;
};

std::shared_ptr<AppState> AppHandle::lock() const {
  auto state = state_.lock();
  // Handles are only used while the application runs; a dangling one is a programming error.
  if (!state) std::abort();
  return state;
}

std::string_view AppHandle::platform_name() const { return lock()->backend->platform_name(); }

const config::BuiltinConfig& AppHandle::config() const { return lock()->config; }

std::optional<Window> AppHandle::get_window(std::string_view label) const {
  return lock()->backend->find_window(label);
}

Result<Window> AppHandle::build_window(WindowDescription description) const {
  return lock()->backend->build_window(*this, std::move(description));
}

void AppHandle::exit(int code) const { lock()->backend->request_exit(code); }

void AppHandle::run_on_main_thread(const std::function<void()>& task) const {
  lock()->backend->run_on_main_thread(task);
}

void AppHandle::log(LogLevel level, std::string_view target, std::string_view message) const {
  if (auto* log_service = service<LogService>()) {
    log_service->write(level, target, message);
    return;
  }
  std::cerr << '[' << target << "] " << message << '\n';
}

std::vector<Service*> AppHandle::services() const {
  std::vector<Service*> raw;
  raw.reserve(lock()->services.size());
  for (const auto& service : lock()->services) raw.push_back(service.get());
  return raw;
}

int Application::run(RunEventHandler handler) {
  AppHandle app(state_);
  return state_->backend->run([&](RunEvent& event) {
    if (event.kind() == RunEvent::Kind::ready && state_->setup) {
      auto setup = std::exchange(state_->setup, nullptr);
      if (auto result = setup(app); !result) {
        std::fprintf(stderr, "Failed to setup app: %s\n", result.error().message.c_str());
        std::fflush(stderr);
        std::_Exit(1);
      }
    }
    if (event.kind() == RunEvent::Kind::exit) {
      for (const auto& service : state_->services) service->on_exit(app);
    }
    if (handler) handler(app, event);
  });
}

ApplicationBuilder::ApplicationBuilder(std::unique_ptr<AppBackend> backend)
    : backend_(std::move(backend)) {}

ApplicationBuilder& ApplicationBuilder::register_service(std::shared_ptr<Service> service) {
  services_.push_back(std::move(service));
  return *this;
}

ApplicationBuilder& ApplicationBuilder::setup(SetupStep step) {
  setup_ = std::move(step);
  return *this;
}

Result<Application> ApplicationBuilder::build(const config::BuiltinConfig& config) {
  if (!backend_) return make_error("the application was already built");
  auto state = std::make_shared<AppState>(
      AppState{std::move(backend_), std::move(services_), std::move(setup_), config});
  if (auto result = state->backend->initialise(state->config); !result) return result.error();
  AppHandle app(state);
  for (const auto& service : state->services) {
    if (auto result = service->start(app); !result) {
      return make_error("service " + std::string(service->name()) +
                        " failed to start: " + result.error().message);
    }
  }
  return Application(state);
}

}  // namespace dovra::platform
