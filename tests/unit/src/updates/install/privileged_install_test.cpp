// A folder the user may not replace sends the installation through pkexec. A stand-in pkexec
// first on PATH either refuses as the real one does or grants and runs what it was given.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "src/updates/install/install.hpp"
#include "tests/unit/src/updates/install/install_fixture.hpp"

namespace dovra::updates::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class PrivilegedInstallTest : public InstallFixture {
 protected:
  void SetUp() override {
    InstallFixture::SetUp();
    bin = root / "bin";
    std::filesystem::create_directory(bin);
    saved_path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (bin.string() + ":" + saved_path).c_str(), 1);
    // Root may write anywhere: a folder of another user is what needs the privileged step.
    if (geteuid() == 0) {
      ASSERT_EQ(lchown(app.c_str(), 65534, 65534), 0);
    } else {
      chmod(apps.c_str(), 0555);
    }
    ASSERT_EQ(install_route(app), InstallRoute::privileged);
  }
  void TearDown() override {
    setenv("PATH", saved_path.c_str(), 1);
    InstallFixture::TearDown();
  }

  void stand_in_pkexec(const std::string& then) {
    write_text(bin / "pkexec",
               "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (root / "arguments").string() +
                   "'\nshift  # --disable-internal-agent\n" + then,
               0755);
  }

  std::vector<std::string> arguments() const {
    std::vector<std::string> lines;
    std::istringstream in(read_text(root / "arguments"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::filesystem::path bin;
  std::string saved_path;
};

TEST_F(PrivilegedInstallTest, EveryRefusalSaysWhyAndLeavesEverythingAsItWas) {
  struct Refusal {
    const char* pkexec;  // the stand-in's script; empty: no pkexec on PATH
    const char* reason;
  };
  const Refusal refusals[] = {
      {"exit 126\n", "the administrator authentication was cancelled"},
      {"echo 'Error executing command as another user: Not authorized' >&2\nexit 127\n",
       "not authorised (no authentication agent answered, or authentication failed): Error "
       "executing command as another user: Not authorized"},
      {"echo 'unsafe update archive: the bundle has no dovra' >&2\nexit 1\n",
       "unsafe update archive: the bundle has no dovra"},
      {"", "pkexec is not installed (not found on PATH), so no administrator can authorise it"},
  };
  const auto archive = good_archive();
  const auto request = signed_request(archive);
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(refusal.pkexec);
    std::filesystem::remove(bin / "pkexec");
    if (*refusal.pkexec) {
      stand_in_pkexec(refusal.pkexec);
    } else {
      setenv("PATH", bin.string().c_str(), 1);
    }
    clear_records();
    const auto before = snapshot(apps);
    auto installed = install_update(request, archive, settings);
    setenv("PATH", (bin.string() + ":" + saved_path).c_str(), 1);
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error().message,
              std::string("Failed to move the new app into place: ") + refusal.reason);
    EXPECT_EQ(snapshot(apps), before);
    EXPECT_THAT(records(), ElementsAre("[dovra::updates] app installation needs admin privileges"));
  }
}

TEST_F(PrivilegedInstallTest, GrantedAuthorisationRunsTheHelperOfTheAppFolder) {
  const auto parent = apps.string();
  // The stand-in grants: for a user it lends the right to change the parent, as root does.
  stand_in_pkexec("chmod u+w '" + parent + "'\n\"$@\"\nstatus=$?\nchmod u-w '" + parent +
                  "'\nexit $status\n");
  const auto archive = good_archive();
  const auto request = signed_request(archive);
  auto installed = install_update(request, archive, settings);
  ASSERT_TRUE(installed.ok()) << installed.error().message;
  EXPECT_EQ(read_text(app / "dovra"), "new program");
  EXPECT_THAT(names_in(apps), ElementsAre(app.filename().string()));
  // Each value reached pkexec as an argument of its own; no path but the helper's own.
  EXPECT_THAT(arguments(),
              ElementsAre("--disable-internal-agent", (app / "dovra-update-helper").string(),
                          "install", "1.0.1", "dovra", request.signature));
}

}  // namespace
}  // namespace dovra::updates::testing
