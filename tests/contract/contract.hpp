#pragma once

// The contract every window platform backend keeps: application, windows and command bridge.
// Each topic file holds a typed suite over `BackendUnderTest`, which the executable of each
// backend defines in its own header; the same files are compiled once per backend, and a
// backend is correct when its executable passes.
//
// What a backend's fixture offers, all static:
//   make_backend()             a fresh backend for one application
//   is_visible(window)         whether the native window is on screen
//   invoke_from_page(app, window, command)
//                              a command through the page's bridge: "ok:<json>" / "error:<text>"
//   wait_until(condition)      runs the backend's events until the condition holds
//   wait_shown(window)         until the window is on screen and placed by the window manager
//   close(window)              as when the user closes it and no listener keeps it
//   has_window_manager()       whether maximize, minimize and full screen can be carried out

#include <gtest/gtest.h>

#include <cstdint>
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

// The scale factor the run expects its windows to have (GDK_SCALE, 1 when unset).
double expected_scale();

// A window of `logical` units is this many physical pixels.
std::uint32_t physical(double logical);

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

// Every event a window reported, in order.
class EventLog {
 public:
  WindowEventListener listener() {
    return [this](WindowEvent& event) { events_.push_back(event); };
  }
  const std::vector<WindowEvent>& events() const { return events_; }
  bool moved_to(PhysicalPosition position) const;
  bool resized_to(PhysicalSize size) const;
  // The flags of the last state_changed event, if there was one.
  std::optional<WindowStateFlags> last_state() const;
  void clear() { events_.clear(); }

 private:
  std::vector<WindowEvent> events_;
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

  // A window on about:blank with an inner size of 320 by 200 logical units, built through
  // the application (one is built first when there is none).
  Window build_window(const std::string& label, bool visible,
                      std::optional<LogicalPosition> position = std::nullopt) {
    if (!application_) build_app();
    WindowDescription description;
    description.label = label;
    description.url = url::parse("about:blank").value();
    description.inner_size = LogicalSize{320, 200};
    description.position = position;
    description.visible = visible;
    auto built = application_->handle().build_window(std::move(description));
    EXPECT_TRUE(built) << built.error().message;
    return *built;
  }

  std::optional<Application> application_;
  EventLog events_;
};

}  // namespace dovra::platform::contract
