#pragma once

// The contract every window platform backend keeps. Each topic file holds a typed suite over
// `BackendUnderTest`, which the executable of each backend defines in its own header; the
// same files are compiled once per backend.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/builtin_config.hpp"
#include "platform/application.hpp"
#include DOVRA_CONTRACT_BACKEND_HEADER

namespace dovra::platform::contract {

// The identity every test application runs with.
inline std::shared_ptr<const config::BuiltinConfig> test_identity() {
  static const auto identity = [] {
    auto created = config::BuiltinConfig::create();
    return std::make_shared<const config::BuiltinConfig>(std::move(created).value());
  }();
  return identity;
}

// A service that records its hooks.
class RecordingService final : public Service {
 public:
  std::string_view name() const override { return "recording"; }
  void on_exit(AppHandle&) override { ++exits; }
  std::vector<std::string> page_scripts() const override { return scripts; }
  std::vector<std::string> page_commands() const override { return {"record"}; }

  int exits = 0;
  std::vector<std::string> scripts;
};

template <class Backend>
class ContractTest : public ::testing::Test {
 protected:
  void TearDown() override { application_.reset(); }

  // Builds an application on a fresh backend; its loop runs only when run() is called.
  AppHandle build_app(std::vector<std::shared_ptr<Service>> services = {},
                      SetupStep setup = nullptr) {
    ApplicationBuilder builder(Backend::make_backend());
    for (auto& service : services) builder.register_service(std::move(service));
    if (setup) builder.setup(std::move(setup));
    auto built = builder.build(test_identity());
    EXPECT_TRUE(built.ok()) << (built.ok() ? "" : built.error().message);
    application_.emplace(std::move(*built->application));
    return application_->handle();
  }

  Result<int> run(RunEventHandler handler = nullptr) {
    return application_->run(std::move(handler));
  }

  void drop_app() { application_.reset(); }

  static WindowDescription window(std::string label, bool visible = false) {
    WindowDescription description;
    description.label = std::move(label);
    description.url = BuiltinPage{"icon.svg"};
    description.visible = visible;
    return description;
  }

  std::optional<Application> application_;
};

}  // namespace dovra::platform::contract
