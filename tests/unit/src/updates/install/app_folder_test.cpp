#include "src/updates/install/app_folder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>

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

// A copy without the marker is the package manager's: the updater says so once and asks for
// nothing. A path with no folder to look in stays with the update passes, which report it.
TEST(UpdatedByPackageManager, IsEveryCopyWhoseFolderHasNoMarker) {
  struct Case {
    const char* executable;
    const char* marked;
    const char* note;  // empty: the updater keeps this copy up to date
  } const cases[] = {
      {"/opt/dovra/dovra", "/opt/dovra", ""},
      {"/Applications/Dovra.app/Contents/MacOS/Dovra", "/Applications/Dovra.app", ""},
      {"/usr/lib/dovra/dovra", "",
       "updates come from the package manager: this copy has no .dovra-app marker in "
       "/usr/lib/dovra"},
      {"/usr/lib/dovra/dovra", "/usr/lib", "no .dovra-app marker in /usr/lib/dovra"},
      {"/users/u/src/build/dovra", "", "no .dovra-app marker in /users/u/src/build"},
      {"/dovra", "", ""},
      {"build/dovra", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.executable);
    const std::filesystem::path marker = std::filesystem::path(c.marked) / kAppFolderMarker;
    auto exists = [&](const std::filesystem::path& path) { return path == marker; };
    auto note = updated_by_package_manager(c.executable, exists);
    if (*c.note) {
      ASSERT_TRUE(note.has_value());
      EXPECT_THAT(*note, HasSubstr(c.note));
    } else {
      EXPECT_FALSE(note.has_value()) << *note;
    }
  }
}

// On disk only a regular file is the marker: a folder of that name marks nothing.
TEST(UpdatedByPackageManager, ReadsTheMarkerFromDisk) {
  const auto folder =
      std::filesystem::temp_directory_path() / ("dovra-marker-test-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder / kAppFolderMarker);
  EXPECT_TRUE(updated_by_package_manager(folder / "dovra").has_value());
  std::filesystem::remove(folder / kAppFolderMarker);
  { std::ofstream(folder / kAppFolderMarker) << "marker"; }
  EXPECT_FALSE(updated_by_package_manager(folder / "dovra").has_value());
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace dovra::updates
