#include <gtest/gtest.h>

#include "platform/headless/headless_backend.hpp"
#include "src/main/startup.hpp"
#include "src/origin/app_url.hpp"

namespace dovra::origin {
namespace {

TEST(AppUrlFailure, BuildSettingWithoutSchemeIsReportedAsAValue) {
  auto checked = check_app_url();
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error().message,
            "DOVRA_APP_URL must be an absolute URL: missing-scheme-non-relative-URL");
  // Nothing that asks for it meanwhile takes another origin for the service's.
  EXPECT_TRUE(app_origin().is_opaque());
}

TEST(AppUrlFailure, StartUpStopsBeforeTheLoopWithTheMessage) {
  auto backend = std::make_unique<platform::headless::HeadlessBackend>();
  const auto journal = backend->journal();
  ::testing::internal::CaptureStderr();
  const int status = shell::run_shell({}, std::move(backend), {});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "DOVRA_APP_URL must be an absolute URL: missing-scheme-non-relative-URL\n");
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(journal->entries().empty());
}

}  // namespace
}  // namespace dovra::origin
