#include "src/updates/install/app_folder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

namespace dovra::updates {
namespace {

using ::testing::HasSubstr;

struct FolderCase {
  const char* executable;
  const char* marked;  // the one folder holding the marker file
  const char* folder;  // expected application folder; empty when refused
  const char* error = "";
};

TEST(ApplicationFolder, IsTheMarkedFolderHoldingTheExecutable) {
  const FolderCase cases[] = {
      {"/opt/dovra/dovra", "/opt/dovra", "/opt/dovra"},
      {"/opt/./dovra//dovra", "/opt/dovra", "/opt/dovra"},
      {"/Applications/Dovra.app/Contents/MacOS/Dovra", "/Applications/Dovra.app",
       "/Applications/Dovra.app"},
      {"/users/u/src/build/dovra", "", "", "is not an application folder"},
      {"/usr/bin/dovra", "/usr", "", "is not an application folder"},
      {"/dovra", "/", "", "Failed to determine updater package extract path."},
      {"build/dovra", "build", "", "Failed to determine updater package extract path."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.executable);
    const std::filesystem::path marker = std::filesystem::path(c.marked) / kAppFolderMarker;
    auto exists = [&](const std::filesystem::path& path) { return path == marker; };
    auto folder = application_folder(c.executable, exists);
    if (*c.folder) {
      ASSERT_TRUE(folder.ok()) << folder.error().message;
      EXPECT_EQ(*folder, c.folder);
    } else {
      ASSERT_FALSE(folder.ok());
      EXPECT_THAT(folder.error().message, HasSubstr(c.error));
    }
  }
}

}  // namespace
}  // namespace dovra::updates
