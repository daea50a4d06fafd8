/*
 * Makes the folder swap fail, stop halfway or need more rights, and checks that the application
 * folder ends up either old or new. SwapFaultTest replaces the exchange and rename steps in the
 * settings, which lets a test fail a chosen rename or freeze a forked child after one and then run
 * the recovery. PrivilegedReplaceTest makes the parent folder read-only and puts a scripted pkexec
 * first on PATH, which records its arguments for the test. Its TearDown restores PATH before the
 * fixture deletes the tree holding that script.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "src/updates/folder_swap.hpp"
#include "src/updates/install.hpp"
#include "src/updates/recovery.hpp"
#include "support/fs/temp_folder.hpp"
#include "support/fs/tree.hpp"
#include "tests/unit/updates/install_fixture.hpp"

namespace dovra::updates::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// A step returns 0 or an errno value. EINVAL here makes the installation fall back to two renames.
int unsupported_exchange(const std::filesystem::path&, const std::filesystem::path&) {
  return EINVAL;
}

int real_rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

class SwapFaultTest : public InstallFixture {};

TEST_F(SwapFaultTest, NewFolderFailingToMoveInPutsTheOldOneBack) {
  const auto before = snapshot(apps);
  int renames = 0;
  settings.steps.exchange = unsupported_exchange;
  settings.steps.rename = [&](const std::filesystem::path& from, const std::filesystem::path& to) {
    // The second call returns EIO without touching the disk. The first and third are real, so the
    // old folder does move away and come back.
    return ++renames == 2 ? EIO : real_rename(from, to);
  };
  auto installed = install_update(good_archive(), settings);
  ASSERT_FALSE(installed.ok());
  EXPECT_THAT(installed.error().message, HasSubstr("Input/output error"));
  EXPECT_EQ(renames, 3);  // aside, the failed move in, and back
  EXPECT_EQ(snapshot(apps), before);
  EXPECT_THAT(names_in(temp), IsEmpty());
}

TEST_F(SwapFaultTest, TwoRenamesInstallWhereTheFileSystemCannotExchange) {
  // The rename step keeps its default, so this runs the fallback as it is.
  settings.steps.exchange = unsupported_exchange;
  auto installed = install_update(good_archive(), settings);
  ASSERT_TRUE(installed.ok()) << installed.error().message;
  EXPECT_EQ(read_text(app / "dovra"), "new program");
  EXPECT_THAT(names_in(temp), IsEmpty());
}

// The child installs and stops itself right after the given rename; it is then killed, and
// the next start's recovery must find a working application folder.
TEST_F(SwapFaultTest, KilledBetweenOrAfterTheRenamesRecoversAtTheNextStart) {
  struct KillCase {
    int stop_after_rename;
    const char* program;  // the program found afterwards
  };
  // The order matters, as both passes share one application folder. Stopping after rename 1 leaves
  // no folder at app, and recovery brings the old program back; the second pass starts from that,
  // stops after rename 2 with the new program in place and keeps it. Reversed, the first case
  // would find the new program already installed.
  for (const auto& kill_case : {KillCase{1, "old program"}, KillCase{2, "new program"}}) {
    SCOPED_TRACE(kill_case.stop_after_rename);
    const auto archive = good_archive();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The fork gives the child its own copy of settings, so these steps never reach the parent or
    // the next pass; the files on disk are shared.
    if (child == 0) {
      int renames = 0;
      settings.steps.exchange = unsupported_exchange;
      settings.steps.rename = [&](const std::filesystem::path& from,
                                  const std::filesystem::path& to) {
        int result = real_rename(from, to);
        // SIGSTOP cannot be caught or blocked, so the child freezes with the rename done but its
        // result not yet returned.
        if (++renames == kill_case.stop_after_rename) raise(SIGSTOP);
        return result;
      };
      (void)install_update(archive, settings);
      // _exit skips the fixture's TearDown, which in the child would delete the root the parent
      // still uses.
      _exit(1);  // never reached when the stop works
    }
    int status = 0;
    // Without WUNTRACED this would wait for an exit that a stopped child never makes.
    ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status));
    EXPECT_EQ(std::filesystem::exists(app), kill_case.stop_after_rename == 2);
    kill(child, SIGKILL);
    // Reaps the child, so it is certainly gone before recovery touches the same folders.
    ASSERT_EQ(waitpid(child, &status, 0), child);

    auto report = recover_interrupted_install(app, temp);
    // A report is due even after rename 2, when the new app is already in place.
    EXPECT_FALSE(report.empty());
    EXPECT_EQ(read_text(app / "dovra"), kill_case.program);
    EXPECT_TRUE(std::filesystem::exists(app / ".dovra-app"));
    EXPECT_THAT(names_in(temp), IsEmpty());
    EXPECT_THAT(names_in(apps), ElementsAre(app.filename().string()));
  }
}

TEST_F(SwapFaultTest, RecoveryLeavesOtherInstallationsAlone) {
  auto backup = fs::make_private_folder(temp, kBackupPrefix);
  ASSERT_TRUE(backup.ok());
  const SwapPlan other{root / "other-app", temp / "dovra-update-new-other", *backup};
  std::filesystem::create_directory(other.fresh);
  ASSERT_TRUE(write_journal(other).ok());
  EXPECT_THAT(recover_interrupted_install(app, temp), IsEmpty());
  // The two names are the other installation's backup folder and its fresh folder; both must stay.
  EXPECT_EQ(names_in(temp).size(), 2u);
}

TEST_F(SwapFaultTest, TemporaryFolderOnAnotherFileSystemIsAClearErrorAndLosesNothing) {
  struct stat shm {
  }, here{};
  // Rename cannot cross file systems, and different st_dev values prove that these are two.
  if (stat("/dev/shm", &shm) != 0 || stat(root.c_str(), &here) != 0 || shm.st_dev == here.st_dev) {
    GTEST_SKIP() << "/dev/shm is not a file system of its own here";
  }
  auto other = fs::make_private_folder("/dev/shm", "dovra-install-test-");
  ASSERT_TRUE(other.ok());
  settings.temp_folder = *other;
  const auto before = snapshot(apps);
  auto installed = install_update(good_archive(), settings);
  // Listed and removed before the assertions, because a failing ASSERT returns at once and
  // TearDown deletes only root.
  const auto left = names_in(*other);
  (void)fs::remove_tree(*other);
  ASSERT_FALSE(installed.ok());
  EXPECT_THAT(installed.error().message, HasSubstr("another file system"));
  EXPECT_THAT(installed.error().message, HasSubstr("TMPDIR"));
  EXPECT_EQ(snapshot(apps), before);
  EXPECT_THAT(left, IsEmpty());
}

// A parent folder the user may not change sends the swap to a stand-in pkexec first on PATH,
// which either refuses like a cancelled dialog or grants and runs the helper it was given.
class PrivilegedReplaceTest : public InstallFixture {
 protected:
  void SetUp() override {
    InstallFixture::SetUp();
    bin = root / "bin";
    std::filesystem::create_directory(bin);
    // Copied at once, as setenv may invalidate the pointer. An unset PATH comes back as an empty
    // one.
    saved_path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (bin.string() + ":" + saved_path).c_str(), 1);
    settings.debug = [this](std::string_view line) { debug.emplace_back(line); };
    // Without write permission on apps, its entries cannot be renamed by an ordinary user.
    chmod(apps.c_str(), 0555);
    // Permissions do not stop root; the swap is then told what a user would be told.
    if (geteuid() == 0) {
      settings.steps.exchange = [](const std::filesystem::path&, const std::filesystem::path&) {
        return EACCES;
      };
    }
  }
  void TearDown() override {
    setenv("PATH", saved_path.c_str(), 1);
    InstallFixture::TearDown();
  }

  // The script writes its arguments one per line, replacing any earlier record, then shifts the
  // first away. In the appended part "$@" is therefore the helper with its own arguments, and that
  // part decides the exit status.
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
  std::vector<std::string> debug;
};

// pkexec exits with 126 when the dialog is dismissed, 127 when authorisation fails.
TEST_F(PrivilegedReplaceTest, CancelledOrFailedAuthorisationLeavesEverythingAsItWas) {
  const auto before = snapshot(apps);
  for (const char* status : {"126", "127"}) {
    SCOPED_TRACE(status);
    // Otherwise the second pass would find the line of the first as well.
    debug.clear();
    stand_in_pkexec(std::string("exit ") + status + "\n");
    auto installed = install_update(good_archive(), settings);
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error().message, "Failed to move the new app into place");
    EXPECT_EQ(snapshot(apps), before);
    EXPECT_THAT(names_in(temp), IsEmpty());
    EXPECT_THAT(debug, ElementsAre("app installation needs admin privileges"));
  }
  // Every path reached pkexec as an argument of its own, quotes and all.
  const auto given = arguments();
  // The record is from the last pass, exit status 127. The size check must come first, as the
  // indexes below rely on it.
  ASSERT_EQ(given.size(), 6u);
  EXPECT_EQ(given[0], "--disable-internal-agent");
  EXPECT_EQ(given[1], DOVRA_UPDATE_HELPER);
  EXPECT_EQ(given[2], "replace");
  EXPECT_EQ(given[3], app.string());
  EXPECT_THAT(given[4], StartsWith((temp / "dovra-update-new-").string()));
  EXPECT_THAT(given[5], StartsWith((temp / "dovra-update-backup-").string()));
}

TEST_F(PrivilegedReplaceTest, GrantedAuthorisationReplacesTheFolder) {
  const auto parent = apps.string();
  // The helper's status is saved before the second chmod overwrites $?. The script quotes the
  // parent path, since the single quotes in the application folder's own name would end the
  // quoting early.
  stand_in_pkexec("chmod u+w '" + parent + "'\n\"$@\"\nstatus=$?\nchmod u-w '" + parent +
                  "'\nexit $status\n");
  auto installed = install_update(good_archive(), settings);
  ASSERT_TRUE(installed.ok()) << installed.error().message;
  EXPECT_EQ(read_text(app / "dovra"), "new program");
  EXPECT_THAT(names_in(temp), IsEmpty());
  EXPECT_THAT(names_in(apps), ElementsAre(app.filename().string()));
}

}  // namespace
}  // namespace dovra::updates::testing
