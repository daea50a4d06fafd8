#include "tests/contract/contract.hpp"

namespace dovra::platform::contract {
namespace {

template <class Backend>
class CommandBridgeContract : public ContractTest<Backend> {};
TYPED_TEST_SUITE(CommandBridgeContract, ::testing::Types<BackendUnderTest>);

// With no command granted, a built-in page is refused every service command and finds no
// application command; nothing runs.
TYPED_TEST(CommandBridgeContract, ABuiltInPageIsRefusedServiceCommandsAndFindsNoOthers) {
  auto service = std::make_shared<RecordingService>();
  auto app = this->build_app({service});
  WindowDescription description = this->window("page");
  description.url = BuiltinPage{"index.html"};
  auto window = app.build_window(std::move(description));
  ASSERT_TRUE(window.ok());

  EXPECT_EQ(TypeParam::invoke_from_page(app, *window, "plugin:recording|record"),
            "error:Command plugin:recording|record not allowed by ACL");
  EXPECT_EQ(TypeParam::invoke_from_page(app, *window, "greet"), "error:Command greet not found");
}

}  // namespace
}  // namespace dovra::platform::contract
