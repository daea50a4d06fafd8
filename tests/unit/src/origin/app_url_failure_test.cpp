#include <gtest/gtest.h>

#include "src/origin/app_url.hpp"

namespace dovra::origin {
namespace {

TEST(AppUrlDeathTest, BuildSettingWithoutSchemeStopsTheShellAtFirstUse) {
  EXPECT_EXIT((void)app_url(), ::testing::ExitedWithCode(1),
              "^DOVRA_APP_URL must be an absolute URL: missing-scheme-non-relative-URL\n$");
}

}  // namespace
}  // namespace dovra::origin
