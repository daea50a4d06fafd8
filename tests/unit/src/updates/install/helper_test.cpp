// The update helper as pkexec runs it: the real program, run as root where the tests run as
// root, against callers who control its arguments, its input and folders of their own.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "src/updates/install/app_folder.hpp"
#include "tests/unit/src/updates/install/install_fixture.hpp"

namespace dovra::updates::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Used as both user and group id for files that must not belong to root. No such account has to
// exist, since lchown takes plain numbers.
constexpr uid_t kOtherUser = 65534;

// Gives each test a correctly signed 1.0.1 archive, and a way to halt the helper midway so that
// files can be changed under it at a known point.
class HelperTest : public InstallFixture {
 protected:
  void SetUp() override {
    InstallFixture::SetUp();
    // The signature is made from this archive and version, so the archive has to come first. A
    // test that alters either one needs a new signature.
    archive = good_archive();
    signature = signature_for(archive, "1.0.1");
  }

  // The order is that of the helper's command line: version, program name, signature. The archive
  // is not among the arguments; it arrives on standard input.
  std::vector<std::string> install_arguments(const std::string& program = "dovra") const {
    return {"install", "1.0.1", program, signature};
  }

  void give_tree_to(const std::filesystem::path& tree, uid_t user) {
    // The iterator below does not yield the top folder, so it is changed here. lchown changes a
    // link itself and not what it points to, which keeps the change inside the tree.
    ASSERT_EQ(lchown(tree.c_str(), user, user), 0);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tree)) {
      ASSERT_EQ(lchown(entry.path().c_str(), user, user), 0);
    }
  }

  // Starts the helper on `input`, stopped at `step`, and returns its process id.
  pid_t start_paused(int input, const std::string& step) const {
    pid_t child = fork();
    if (child == 0) {
      // The duplicated descriptor shares its file offset with the parent's, so a later lseek in
      // the test also moves the helper's standard input.
      dup2(input, STDIN_FILENO);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      // The step name travels in the environment because the helper accepts no arguments beyond
      // those of an installation.
      setenv("DOVRA_UPDATE_HELPER_PAUSE", step.c_str(), 1);
      const std::string helper = (app / kUpdateHelperName).string();
      std::vector<std::string> args{helper};
      for (const auto& argument : install_arguments()) args.push_back(argument);
      // These pointers lead into the strings held by args, so args must not change from here on.
      // execv needs the null pointer as the end mark.
      std::vector<char*> argv;
      for (auto& argument : args) argv.push_back(argument.data());
      argv.push_back(nullptr);
      execv(helper.c_str(), argv.data());
      // Reached only when execv fails. _exit leaves out the exit handlers and buffered output that
      // fork copied from the test process.
      _exit(127);
    }
    int status = 0;
    // WUNTRACED makes waitpid return when the child stops, not only when it ends. After that the
    // helper stands still and the test can change files without racing it. A helper that ended
    // early fails the next check instead.
    EXPECT_EQ(waitpid(child, &status, WUNTRACED), child);
    EXPECT_TRUE(WIFSTOPPED(status)) << "the helper did not stop at " << step;
    return child;
  }

  // Lets the helper run to its end and collects it. Returns its exit status, or -1 when a signal
  // ended it, which no expected status matches.
  static int resume(pid_t child) {
    kill(child, SIGCONT);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  Bytes archive;
  std::string signature;
};

TEST_F(HelperTest, RefusesEveryOtherCallAndChangesNothing) {
  auto other_key = std::make_unique<release_service::MinisignKey>();
  const auto other_signature = signature_for(archive, "1.0.1", *other_key);
  const auto wrong_version = signature_for(archive, "1.0.2");
  // Both signatures are valid for their own version, so only the comparison with the installed
  // 1.0.0 can refuse them: 0.9.0 is older and 1.0.0 is equal.
  const auto older = signature_for(archive, "0.9.0");
  const auto same = signature_for(archive, "1.0.0");
  const auto outside = root / "outside";
  const auto backup = root / "backup";
  // The old replace form gets a complete new folder and an existing backup folder, so its refusal
  // cannot come from a missing path.
  std::filesystem::create_directories(root / "new");
  write_text(root / "new" / "dovra", "planted", 0755);
  write_text(root / "new" / ".dovra-app", "");
  std::filesystem::create_directories(backup);

  struct Call {
    const char* name;
    std::vector<std::string> arguments;
    const char* error;
  };
  // Most entries differ from a good call in one point, and the error text shows which check
  // refused them. "../dovra", "lib/data.txt" and ".." fail as names; "missing" is a proper name
  // and gets as far as the look into the folder.
  const Call calls[] = {
      {"old replace form",
       {"replace", app.string(), (root / "new").string(), backup.string()},
       "usage: dovra-update-helper install"},
      {"old extract form into a folder outside",
       {"extract", outside.string(), "10", "1000"},
       "usage:"},
      {"no signature", {"install", "1.0.1", "dovra"}, "usage:"},
      {"an extra argument", {"install", "1.0.1", "dovra", signature, app.string()}, "usage:"},
      {"program outside the folder", {"install", "1.0.1", "../dovra", signature}, "not a name"},
      {"program deeper in the folder",
       {"install", "1.0.1", "lib/data.txt", signature},
       "not a name"},
      {"program named ..", {"install", "1.0.1", "..", signature}, "not a name"},
      {"program the folder lacks", {"install", "1.0.1", "missing", signature}, "holds no program"},
      {"unsigned", {"install", "1.0.1", "dovra", ""}, "Invalid encoding in minisign data"},
      {"not a signature",
       {"install", "1.0.1", "dovra", "bm90IGEgc2lnbmF0dXJl"},
       "Invalid encoding"},
      {"signed with another key",
       {"install", "1.0.1", "dovra", other_signature},
       "The signature was created with a different key than the one provided"},
      {"signed for another version",
       {"install", "1.0.1", "dovra", wrong_version},
       "The update was signed for version 1.0.2"},
      {"an older release",
       {"install", "0.9.0", "dovra", older},
       "refusing to install Dovra 0.9.0: it is not newer than the installed 1.0.0"},
      {"the same release", {"install", "1.0.0", "dovra", same}, "not newer"},
  };
  // Taken after all the setup. One snapshot serves the whole loop because no call may change
  // anything under root, leftover staging folders included.
  const auto before = snapshot(root);
  for (const auto& call : calls) {
    SCOPED_TRACE(call.name);
    const auto ended = run_helper(call.arguments, archive);
    EXPECT_EQ(ended.status, 1);
    EXPECT_THAT(ended.error, HasSubstr(call.error));
    EXPECT_EQ(snapshot(root), before);
  }
  EXPECT_FALSE(std::filesystem::exists(outside));
}

TEST_F(HelperTest, AnArchiveChangedAfterItWasReadPlaysNoPart) {
  // Standard input from a file the caller keeps a write handle on and rewrites while the
  // helper runs; what was verified is what gets installed.
  const auto on_disk = root / "archive.tar.gz";
  write_bytes(on_disk, archive);
  int writer = open(on_disk.c_str(), O_RDWR);
  int reader = open(on_disk.c_str(), O_RDONLY);
  ASSERT_GE(writer, 0);
  // The helper has checked the signature by now but has not finished installing, so the rewrite
  // below falls between the two.
  pid_t helper = start_paused(reader, "verified");
  // Same layout and names as a real release, so a second read of the file would show as "planted"
  // in the installed programs. Mode 04755 adds the set-user-ID bit.
  const auto planted =
      make_archive({folder("T/"), file("T/dovra", "planted", 04755),
                    file("T/dovra-update-helper", "planted", 04755), file("T/.dovra-app", "")});
  ASSERT_EQ(pwrite(writer, planted.data(), planted.size(), 0),
            static_cast<ssize_t>(planted.size()));
  // Cuts off what is left of the longer original, if any, so the file holds exactly the planted
  // archive.
  ASSERT_EQ(ftruncate(writer, static_cast<off_t>(planted.size())), 0);
  // The helper shares this offset, so if it read its input again it would start at the first byte
  // of the planted archive.
  lseek(reader, 0, SEEK_SET);
  EXPECT_EQ(resume(helper), 0);
  close(writer);
  close(reader);
  EXPECT_EQ(read_text(app / "dovra"), "new program");
  EXPECT_EQ(read_text(app / "dovra-update-helper"), "new helper");
}

TEST_F(HelperTest, AFolderSwappedInDuringTheInstallationIsNeverReplaced) {
  const auto victim = root / "victim";
  std::filesystem::create_directories(victim);
  write_text(victim / "keep", "keep");
  // A file in memory with no name on disk, so the input adds nothing to the folders compared
  // later. Writing leaves the offset at the end, hence the rewind before the helper starts.
  const int input = memfd_create("archive", 0);
  ASSERT_EQ(write(input, archive.data(), archive.size()), static_cast<ssize_t>(archive.size()));
  lseek(input, 0, SEEK_SET);
  pid_t helper = start_paused(input, "unpacked");
  // The app folder's name now leads elsewhere.
  const auto moved = apps / "moved";
  // The rename has to come first to free the name for the link. From here the app path leads to
  // the victim folder, while the installed files live on under "moved".
  std::filesystem::rename(app, moved);
  std::filesystem::create_directory_symlink(victim, app);
  const auto victim_before = snapshot(victim);
  const auto moved_before = snapshot(moved);
  // The helper must give up: neither the folder the name now leads to nor the one it started from
  // may change.
  EXPECT_EQ(resume(helper), 1);
  close(input);
  EXPECT_EQ(snapshot(victim), victim_before);
  EXPECT_EQ(snapshot(moved), moved_before);
  EXPECT_EQ(read_text(moved / "dovra"), "old program");
  EXPECT_TRUE(std::filesystem::is_symlink(app));
  // Only the moved folder and the link may remain, so the unpacked files have to be cleared away
  // on failure too.
  EXPECT_THAT(names_in(apps), ::testing::UnorderedElementsAre("moved", app.filename().string()))
      << "the staging folder stayed";
}

TEST_F(HelperTest, ThroughALinkedPathItInstallsIntoItsOwnFolderOnly) {
  const auto linked_parent = root / "linked";
  std::filesystem::create_directory_symlink(apps, linked_parent);
  // A folder of the caller's, with a marker, whose helper is a link to the real one.
  const auto decoy = root / "decoy";
  // The decoy has a marker and a program of the right name, so it looks like an application
  // folder. A helper that took its folder from the path it was called by would install here, and
  // the snapshot would show it.
  std::filesystem::create_directories(decoy);
  write_text(decoy / kAppFolderMarker, "");
  write_text(decoy / "dovra", "decoy", 0755);
  std::filesystem::create_symlink(app / kUpdateHelperName, decoy / kUpdateHelperName);
  const auto decoy_before = snapshot(decoy);

  // Called by the decoy's path, but the link resolves to the helper in the real app folder, and
  // that is the folder to be updated.
  auto ended = run_helper(decoy / kUpdateHelperName, install_arguments(), archive);
  ASSERT_EQ(ended.status, 0) << ended.error;
  EXPECT_EQ(read_text(app / "dovra"), "new program");
  EXPECT_EQ(snapshot(decoy), decoy_before);
  EXPECT_TRUE(std::filesystem::is_symlink(linked_parent));
  EXPECT_THAT(names_in(apps), ElementsAre(app.filename().string()));
}

TEST_F(HelperTest, AsRootInAnotherUsersFolderTheFilesBecomeThatUsers) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: it runs the helper as pkexec would";
  // A failed ASSERT inside give_tree_to leaves only that function; this wrapper makes the test
  // stop as well.
  ASSERT_NO_FATAL_FAILURE(give_tree_to(app, kOtherUser));
  auto ended = run_helper(install_arguments(), archive);
  ASSERT_EQ(ended.status, 0) << ended.error;
  EXPECT_EQ(read_text(app / "dovra"), "new program");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(app)) {
    struct stat status {};
    // lstat looks at a link itself, so its own owner is checked and not that of its target.
    lstat(entry.path().c_str(), &status);
    EXPECT_EQ(status.st_uid, kOtherUser) << entry.path();
    EXPECT_EQ(status.st_gid, kOtherUser) << entry.path();
    // 06000 covers the set-user-ID and set-group-ID bits. Neither may be set on files handed to
    // another user.
    EXPECT_EQ(status.st_mode & 06000, 0u) << entry.path();
  }
  struct stat folder {
  }, parent{};
  lstat(app.c_str(), &folder);
  lstat(apps.c_str(), &parent);
  // The loop above skips the app folder itself, so it is checked here. Its parent has to stay with
  // root, as only the application changes hands.
  EXPECT_EQ(folder.st_uid, kOtherUser);
  EXPECT_EQ(parent.st_uid, 0u) << "the parent changed owner";
  EXPECT_THAT(names_in(apps), ElementsAre(app.filename().string()));
}

TEST_F(HelperTest, AsRootItRemovesOnlyItsOwnLeftoverStagingFolders) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the leftovers belong to two users";
  // Both names carry the same prefix and differ in owner: this one belongs to root, as the test
  // creates it. It holds a subfolder, so removing it has to work on a folder that is not empty.
  const auto ours = apps / ".dovra-update-leftover";
  const auto theirs = apps / ".dovra-update-theirs";
  std::filesystem::create_directories(ours / "sub");
  std::filesystem::create_directories(theirs);
  ASSERT_EQ(lchown(theirs.c_str(), kOtherUser, kOtherUser), 0);
  auto ended = run_helper(install_arguments(), archive);
  ASSERT_EQ(ended.status, 0) << ended.error;
  EXPECT_FALSE(std::filesystem::exists(ours));
  EXPECT_TRUE(std::filesystem::exists(theirs));
}

TEST_F(HelperTest, AHelperBuiltWithoutAKeyInstallsNothing) {
  // Replaces the fixture's helper before the snapshot, so the swap itself does not count as a
  // change. Archive and signature are still good, which leaves the absent key as the reason for
  // the refusal.
  std::filesystem::copy_file(DOVRA_TEST_UPDATE_HELPER_WITHOUT_KEY, app / kUpdateHelperName,
                             std::filesystem::copy_options::overwrite_existing);
  const auto before = snapshot(root);
  auto ended = run_helper(install_arguments(), archive);
  EXPECT_EQ(ended.status, 1);
  EXPECT_THAT(ended.error, StartsWith("this update helper was built without an update key"));
  EXPECT_EQ(snapshot(root), before);
}

}  // namespace
}  // namespace dovra::updates::testing
