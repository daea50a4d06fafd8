/*
 * Drives application start-up on the headless backend and checks what happens in which order.
 * Small services append to one list as their hooks run, which shows that the early hooks finish
 * before any start hook, and that an early hook can end start-up before the backend is
 * initialised. The remaining tests check the headless backend itself: the monitors it reports and
 * the journal of its window operations.
 */
#include "platform/application.hpp"

#include <gtest/gtest.h>

#include "config/builtin_config.hpp"
#include "platform/headless/headless_backend.hpp"

namespace dovra::platform {
namespace {

// Records the order of its hooks in a shared list and can end start-up early.
class OrderedService final : public Service {
 public:
  // The list is held by reference, so it must outlive the service; the tests declare it before the
  // builder for that reason.
  OrderedService(std::string name, std::vector<std::string>& order,
                 std::optional<int> early_exit = std::nullopt)
      : name_(std::move(name)), order_(order), early_exit_(early_exit) {}
  std::string_view name() const override { return name_; }
  Result<EarlyStart> early_start(const LaunchContext& launch, const AppIdentity&) override {
    order_.push_back("early " + name_ + " " + std::to_string(launch.arguments.size()));
    // Tests whether a status was given, not its value, so status 0 ends start-up as well. The
    // entry is added first, so the service that stops everything still appears in the list.
    if (early_exit_) return EarlyStart::end_process(*early_exit_);
    return EarlyStart::carry_on();
  }
  Result<void> start(AppHandle&) override {
    order_.push_back("start " + name_);
    return {};
  }

 private:
  std::string name_;
  std::vector<std::string>& order_;
  std::optional<int> early_exit_;
};

std::shared_ptr<const config::BuiltinConfig> identity() {
  return std::make_shared<const config::BuiltinConfig>(config::BuiltinConfig::create().value());
}

TEST(ApplicationBuilder, EarlyHooksAllRunBeforeTheBackendAndTheStarts) {
  std::vector<std::string> order;
  auto backend = std::make_unique<headless::HeadlessBackend>();
  // Taken before ownership moves to the builder, because the test has to query the backend after
  // the build.
  auto* headless = backend.get();
  ApplicationBuilder builder(std::move(backend));
  builder.register_service(std::make_shared<OrderedService>("a", order));
  builder.register_service(std::make_shared<OrderedService>("b", order));
  auto built = builder.build(identity(), LaunchContext{.arguments = {"dovra", "x"}});
  ASSERT_TRUE(built.ok());
  ASSERT_TRUE(built->application);
  EXPECT_TRUE(headless->initialised());
  // The 2 is the number of launch arguments each early hook saw, which shows that both received
  // the launch context.
  EXPECT_EQ(order, (std::vector<std::string>{"early a 2", "early b 2", "start a", "start b"}));
}

TEST(ApplicationBuilder, AnEarlyHookCanEndStartUpBeforeTheBackendOpensAnything) {
  std::vector<std::string> order;
  auto backend = std::make_unique<headless::HeadlessBackend>();
  auto* headless = backend.get();
  ApplicationBuilder builder(std::move(backend));
  builder.register_service(std::make_shared<OrderedService>("single", order, 0));
  builder.register_service(std::make_shared<OrderedService>("later", order));
  auto built = builder.build(identity());
  // Ending early is not an error: the build succeeds but carries an exit status instead of an
  // application.
  ASSERT_TRUE(built.ok());
  EXPECT_FALSE(built->application);
  EXPECT_EQ(built->early_exit_status, 0);
  EXPECT_FALSE(headless->initialised());
  // "later" is missing altogether: once a service ends start-up, the early hooks after it don't
  // run. The 0 comes from the launch context left at its default.
  EXPECT_EQ(order, (std::vector<std::string>{"early single 0"}));
}

TEST(HeadlessBackend, MonitorsAreWhatTheTestSetsUp) {
  auto backend = std::make_unique<headless::HeadlessBackend>();
  // The second monitor has a negative coordinate, which must come back unchanged through the
  // application's handle.
  backend->set_monitors({{0, 0, 2560, 1440}, {-1920, 200, 1920, 1080}});
  ApplicationBuilder builder(std::move(backend));
  auto built = builder.build(identity());
  ASSERT_TRUE(built.ok());
  auto monitors = built->application->handle().monitors();
  ASSERT_TRUE(monitors.ok());
  EXPECT_EQ(*monitors, (std::vector<Monitor>{{0, 0, 2560, 1440}, {-1920, 200, 1920, 1080}}));
}

TEST(HeadlessBackend, ATakenLabelIsRefusedBeforeABuildIsJournaled) {
  auto backend = std::make_unique<headless::HeadlessBackend>();
  auto* headless = backend.get();
  ApplicationBuilder builder(std::move(backend));
  auto built = builder.build(identity());
  ASSERT_TRUE(built.ok());
  auto app = built->application->handle();
  WindowDescription description;
  description.label = "main";
  ASSERT_TRUE(app.build_window(description).ok());
  EXPECT_FALSE(app.build_window(description).ok());
  // One "build main" although two builds were asked for: the refused one must leave no trace in
  // the journal.
  EXPECT_EQ(headless->operations(), (std::vector<std::string>{"build main", "show main"}));
}

}  // namespace
}  // namespace dovra::platform
