/*
 * Runs install_update against a real application folder on disk and judges it by what the tree
 * looks like afterwards. Refusals are checked by taking a snapshot, installing, and requiring both
 * a fitting error text and an unchanged tree; successes are checked file by file for content,
 * mode, time and link identity. The archives are correctly signed throughout, so a refusal has to
 * come from a later or separate check than the signature. The last test covers the start-up
 * clean-up, which shares a lock on the parent folder with running installations.
 */
#include "src/updates/install/install.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "src/updates/install/recovery.hpp"
#include "support/fs/unique_fd.hpp"
#include "tests/unit/src/updates/install/install_fixture.hpp"

namespace dovra::updates::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

struct HostileCase {
  const char* name;
  Bytes archive;
  const char* error;  // part of the refusal's text
};

// A name no other test uses: an entry that escaped would be found under it.
std::string escape_name() { return "dovra-escaped-" + std::to_string(getpid()); }

// Expects keep to be at most the present size; a larger value would append zero bytes instead of
// cutting.
Bytes cut(Bytes bytes, std::size_t keep) {
  bytes.resize(keep);
  return bytes;
}

// What every bundle needs, under the top folder "Top".
std::vector<TestEntry> complete(std::vector<TestEntry> more) {
  std::vector<TestEntry> entries{
      folder("Top/"), file("Top/dovra", "x", 0755), file("Top/libdovra-gui.so", "s"),
      file("Top/dovra-update-helper", "h", 0755), file("Top/.dovra-app", "")};
  // The extra entries follow a bundle that is already complete, so a refusal is due to them and
  // not to a missing file.
  entries.insert(entries.end(), more.begin(), more.end());
  return entries;
}

// Noise hardly compresses, so the gzip form stays large and half of it ends in the middle of the
// data. The result is a plain tar, which callers compress themselves or pass on as it is.
Bytes with_random_file(std::size_t size) {
  std::string noise(size, '\0');
  unsigned state = 12345;
  // Unsigned arithmetic wraps without error, and the fixed seed gives the same bytes on each run.
  // The shift picks bits 16 to 23, since the lowest bits of such a generator repeat after short
  // periods.
  for (auto& c : noise) c = static_cast<char>((state = state * 1103515245 + 12345) >> 16);
  return make_archive(complete({file("Top/noise", noise)}), false);
}

std::vector<HostileCase> hostile_cases() {
  const auto escaped = escape_name();
  TestEntry fifo{.kind = TestEntry::Kind::fifo, .path = "Top/pipe"};
  TestEntry device{.kind = TestEntry::Kind::device, .path = "Top/null"};
  // Half of this tar falls well inside the 200,000 bytes of noise, so the cut leaves a file entry
  // without its end.
  const auto plain = with_random_file(200'000);
  // The link cases differ in where the climb shows. From Top/a, "../../tmp" passes Top and lands
  // beside it. In the chain, "a/top/.." looks like plain "a" when read as text, but a/top already
  // leads back to Top, so the last step goes above it; tidying the text of the path would miss
  // this.
  return {
      {"parent step", make_archive(complete({file("Top/../../" + escaped, "x")})), "\"..\""},
      {"absolute path", make_archive({file("/tmp/" + escaped, "x")}), "absolute path"},
      {"file through a link to the root",
       make_archive(complete({symlink("Top/root", "/"), file("Top/root/tmp/" + escaped, "x")})),
       "leads out of the bundle"},
      {"link that climbs out",
       make_archive(complete(
           {folder("Top/a/"), symlink("Top/a/up", "../../tmp"), file("Top/a/up/" + escaped, "x")})),
       "leads out of the bundle"},
      {"link chain that climbs out",
       make_archive(complete(
           {folder("Top/a/"), symlink("Top/a/top", ".."), symlink("Top/out", "a/top/..")})),
       "climbs after descending"},
      {"hard link to /etc/passwd", make_archive(complete({hardlink("Top/passwd", "/etc/passwd")})),
       "absolute path"},
      {"hard link climbing to /etc/passwd",
       make_archive(complete({hardlink("Top/passwd", "Top/../../../../etc/passwd")})), "\"..\""},
      {"FIFO", make_archive(complete({fifo})), "a FIFO"},
      {"device node", make_archive(complete({device})), "a device node"},
      {"two top folders",
       make_archive(complete({folder("Second/"), file("Second/" + escaped, "x")})),
       "unsafe update archive: entries under two top folders, \"Top\" and \"Second\""},
      {"no update helper",
       make_archive({folder("Top/"), file("Top/dovra", "x", 0755), file("Top/libdovra-gui.so", "s"),
                     file("Top/.dovra-app", "")}),
       "unsafe update archive: the bundle has no dovra-update-helper"},
      {"no marker",
       make_archive({folder("Top/"), file("Top/dovra", "x", 0755), file("Top/libdovra-gui.so", "s"),
                     file("Top/dovra-update-helper", "h", 0755)}),
       "unsafe update archive: the bundle has no .dovra-app"},
      {"no shell library for the program to load",
       make_archive({folder("Top/"), file("Top/dovra", "x", 0755),
                     file("Top/dovra-update-helper", "h", 0755), file("Top/.dovra-app", "")}),
       "unsafe update archive: the bundle has no libdovra-gui.so"},
      {"no program to restart into",
       make_archive({folder("Top/"), file("Top/other", "x"), file("Top/dovra-update-helper", "h"),
                     file("Top/.dovra-app", "")}),
       "unsafe update archive: the bundle has no dovra"},
      {"program is a link",
       make_archive({folder("Top/"), file("Top/other", "x"), symlink("Top/dovra", "other"),
                     file("Top/dovra-update-helper", "h"), file("Top/.dovra-app", "")}),
       "unsafe update archive: the bundle has no dovra"},
      {"truncated gzip", cut(gzip(plain), gzip(plain).size() / 2), "truncated"},
      {"truncated tar", gzip(cut(plain, plain.size() / 2)), "Truncated"},
      {"not gzip", Bytes{'n', 'o', 't', ' ', 'g', 'z', 'i', 'p'}, "cannot read the update archive"},
      {"plain tar", plain, "not gzip-compressed"},
  };
}

class InstallTest : public InstallFixture {};

// Signed with the right key for the right version: the helper's own archive checks refuse
// them all, and nothing beside the app folder or in it changes.
TEST_F(InstallTest, RefusesHostileArchivesAndLeavesEverythingAsItWas) {
  // One snapshot serves all cases, because each of them has to leave the folder as the one before
  // found it.
  const auto before = snapshot(apps);
  const auto escaped = escape_name();
  for (auto& hostile : hostile_cases()) {
    SCOPED_TRACE(hostile.name);
    auto installed = install_update(signed_request(hostile.archive), hostile.archive, settings);
    ASSERT_FALSE(installed.ok());
    // Checking the reason as well keeps a case from passing because some other rule refused it
    // first.
    EXPECT_THAT(installed.error().message, HasSubstr(hostile.error));
    EXPECT_EQ(snapshot(apps), before);
    // The snapshot starts at apps, so something dropped one level higher would show only here.
    EXPECT_THAT(names_in(root), ElementsAre("apps"));
    // The absolute path and the link to the root both aim at this name in /tmp, outside the test's
    // own tree.
    EXPECT_FALSE(std::filesystem::exists("/tmp/" + escaped));
  }
}

// The archive's top folder is Other.app, yet the files are looked up under the installed name. The
// modes 0640 and 0750 are chosen apart from the usual 0644 and 0755, so a mode that fell back to a
// default would be noticed.
TEST_F(InstallTest, InstallsUnderTheInstalledNameKeepingModesTimesAndLinks) {
  const auto archive = good_archive();
  auto installed = install_update(signed_request(archive), archive, settings);
  ASSERT_TRUE(installed.ok()) << installed.error().message;

  EXPECT_EQ(read_text(app / "dovra"), "new program");
  EXPECT_EQ(read_text(app / "dovra-update-helper"), "new helper");
  // Reading through the links shows that they resolve inside the installed folder: lib/program
  // goes up one step to the new dovra.
  EXPECT_EQ(read_text(app / "lib" / "program"), "new program");
  EXPECT_EQ(read_text(app / "lib" / "current"), "new data");
  EXPECT_EQ(std::filesystem::read_symlink(app / "lib" / "current"), "data.txt");
  struct stat program {
  }, copy{}, data{}, lib{}, folder_status{};
  lstat((app / "dovra").c_str(), &program);
  lstat((app / "lib" / "program-copy").c_str(), &copy);
  lstat((app / "lib" / "data.txt").c_str(), &data);
  lstat((app / "lib").c_str(), &lib);
  lstat(app.c_str(), &folder_status);
  // Equal inode numbers show that the hard link was kept as a link; a separate copy would have the
  // same content but another inode.
  EXPECT_EQ(program.st_ino, copy.st_ino);
  EXPECT_EQ(program.st_mode & 07777, 0755u);
  EXPECT_EQ(data.st_mode & 07777, 0640u);
  EXPECT_EQ(lib.st_mode & 07777, 0750u);
  EXPECT_EQ(data.st_mtim.tv_sec, 1'600'000'000);
  EXPECT_EQ(program.st_mtim.tv_sec, 1'600'000'000);
  // The folder keeps its permissions and is touched for the desktop.
  EXPECT_EQ(folder_status.st_mode & 07777, 0755u);
  // Files keep the time of 1,600,000,000, while the app folder must be later than that.
  EXPECT_GT(folder_status.st_mtim.tv_sec, 1'600'000'000);
  // No staging folder and no previous bundle stay beside it.
  EXPECT_THAT(names_in(apps), ElementsAre(app.filename().string()));
  // An installation that needs an administrator logs a line about it; this user can replace the
  // folder directly, so nothing is logged.
  EXPECT_THAT(records(), IsEmpty());
}

// Mode 06777 loses both set-id bits, which gives 0777, then write permission for group and others,
// which gives 0755. In the same way the marker goes from 0666 to 0644.
TEST_F(InstallTest, StripsSetIdAndOthersWriteBits) {
  const auto archive =
      make_archive({folder("X/"), file("X/dovra", "new", 06777), file("X/libdovra-gui.so", "s"),
                    file("X/dovra-update-helper", "h"), file("X/.dovra-app", "", 0666)});
  auto installed = install_update(signed_request(archive), archive, settings);
  ASSERT_TRUE(installed.ok()) << installed.error().message;
  struct stat program {
  }, marker{};
  lstat((app / "dovra").c_str(), &program);
  lstat((app / ".dovra-app").c_str(), &marker);
  EXPECT_EQ(program.st_mode & 07777, 0755u);
  EXPECT_EQ(marker.st_mode & 07777, 0644u);
}

TEST_F(InstallTest, NeverReplacesAFolderWithoutTheMarker) {
  std::filesystem::remove(app / ".dovra-app");
  // Taken after the marker is removed, so the comparison covers only what the installation does.
  // It starts at the root to catch changes beside apps too.
  const auto before = snapshot(root);
  const auto archive = good_archive();
  auto installed = install_update(signed_request(archive), archive, settings);
  ASSERT_FALSE(installed.ok());
  EXPECT_THAT(installed.error().message, HasSubstr("is not an application folder"));
  EXPECT_THAT(installed.error().message, HasSubstr(".dovra-app"));
  EXPECT_EQ(snapshot(root), before);
}

// Archive and signature are good here, so the missing helper is the one thing that can stop the
// installation. The error has to name it.
TEST_F(InstallTest, AMissingHelperIsAClearErrorAndChangesNothing) {
  std::filesystem::remove(app / "dovra-update-helper");
  const auto before = snapshot(root);
  const auto archive = good_archive();
  auto installed = install_update(signed_request(archive), archive, settings);
  ASSERT_FALSE(installed.ok());
  EXPECT_THAT(installed.error().message, HasSubstr("dovra-update-helper"));
  EXPECT_EQ(snapshot(root), before);
}

// The staging folder lives beside the app folder, so where TMPDIR points plays no part.
TEST_F(InstallTest, TheTemporaryFolderPlaysNoPart) {
  const auto archive = good_archive();
  const auto request = signed_request(archive);
  const char* saved = getenv("TMPDIR");
  // The text is copied because setenv may invalidate the pointer from getenv; afterwards that
  // pointer only tells whether the variable was set.
  const std::string kept = saved ? saved : "";
  setenv("TMPDIR", "/nonexistent/dovra-tmp", 1);
  auto installed = install_update(request, archive, settings);
  // Restored before the assertion, which leaves the test at once on failure and would otherwise
  // pass the false folder on to later tests in this process. A variable that was unset is removed
  // again, not set to empty.
  if (saved) {
    setenv("TMPDIR", kept.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  ASSERT_TRUE(installed.ok()) << installed.error().message;
  EXPECT_EQ(read_text(app / "dovra"), "new program");
}

}  // namespace
}  // namespace dovra::updates::testing

namespace dovra::updates::testing {
namespace {

// What a killed installation leaves: staging folders beside the app folder. The start-up
// clean-up removes the current user's, and none while an installation holds the lock.
TEST_F(InstallTest, StartUpRemovesTheUsersLeftoverStagingFoldersOnly) {
  const auto leftover = apps / ".dovra-update-leftover";
  std::filesystem::create_directories(leftover / "lib");
  write_text(leftover / "lib" / "data.txt", "half unpacked");
  std::filesystem::create_directories(apps / ".other-folder");
  // Has the staging prefix but is a link to the test root: a clean-up that followed it would
  // delete the whole tree.
  std::filesystem::create_directory_symlink(root, apps / ".dovra-update-link");
  const auto others = apps / ".dovra-update-others";
  std::filesystem::create_directories(others);
  // Only root can give a folder away, so for an ordinary user this one stays their own.
  if (geteuid() == 0) {
    ASSERT_EQ(lchown(others.c_str(), 65534, 65534), 0);
  }

  {
    // Plays the part of a running installation: the lock is taken on the parent folder's
    // descriptor and ends when the descriptor closes at the end of this block. The clean-up after
    // the block depends on that.
    fs::UniqueFd installing(open(apps.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(try_lock_installations(installing.get()));
    // With the lock held, the clean-up must give up without reporting anything, even though the
    // leftover folder is the user's own.
    EXPECT_THAT(clean_up_interrupted_installs(app), IsEmpty());
    EXPECT_TRUE(std::filesystem::exists(leftover)) << "removed while an installation ran";
  }
  const auto lines = clean_up_interrupted_installs(app);
  EXPECT_THAT(lines, ElementsAre(HasSubstr(".dovra-update-leftover")));
  EXPECT_FALSE(std::filesystem::exists(leftover));
  EXPECT_TRUE(std::filesystem::is_symlink(apps / ".dovra-update-link"));
  EXPECT_TRUE(std::filesystem::exists(apps / ".other-folder"));
  // As root the folder belongs to user 65534 and has to stay; otherwise it is one more leftover of
  // the current user and has to go.
  EXPECT_EQ(std::filesystem::exists(others), geteuid() == 0);
  // The clean-up works right beside the installed app, which must come through with its old
  // program.
  EXPECT_EQ(read_text(app / "dovra"), "old program");
}

}  // namespace
}  // namespace dovra::updates::testing
