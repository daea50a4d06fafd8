/*
 * Runs install_update on the fixture's application folder with archives built in memory, and
 * checks both the result and what stays on disk. hostile_cases pairs each archive with a part of
 * the error text it must cause, and one test walks that table against a single snapshot of the
 * apps folder. The other tests cover a successful replacement, the marker file and a missing
 * helper. Where an install must fail, the whole apps folder is compared, so leftovers beside the
 * application folder count as well.
 */
#include "src/updates/install.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/unit/updates/install_fixture.hpp"

namespace dovra::updates::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

struct HostileCase {
  const char* name;
  Bytes archive;
  const char* error;  // part of the refusal's text
  archive::ExtractLimits limits = {};
};

// A name no other test uses: an entry that escaped would be found under it.
std::string escape_name() { return "dovra-escaped-" + std::to_string(getpid()); }

// A keep above the current size would lengthen the bytes instead of cutting them.
Bytes cut(Bytes bytes, std::size_t keep) {
  bytes.resize(keep);
  return bytes;
}

// Noise hardly compresses, so both the tar and its gzip form stay large and half of either ends
// inside the noise. The false leaves the tar uncompressed, as the cases gzip it themselves or pass
// it plain.
Bytes with_random_file(std::size_t size) {
  std::string noise(size, '\0');
  unsigned state = 12345;
  // The unsigned state wraps on overflow, which is well defined. The shift drops the low 16 bits,
  // which repeat after short periods in such a generator, and the cast keeps the next eight.
  for (auto& c : noise) c = static_cast<char>((state = state * 1103515245 + 12345) >> 16);
  return make_archive({folder("Top/"), file("Top/dovra", "x", 0755), file("Top/noise", noise)},
                      false);
}

std::vector<HostileCase> hostile_cases() {
  const auto escaped = escape_name();
  TestEntry fifo{.kind = TestEntry::Kind::fifo, .path = "Top/pipe"};
  TestEntry device{.kind = TestEntry::Kind::device, .path = "Top/null"};
  TestEntry bomb = file("Top/zeros", "");
  bomb.zero_bytes = 32u << 20;
  std::vector<TestEntry> crowd{folder("Top/")};
  // With the folder this makes 61 entries, over the limit of 50 that its case sets.
  for (int i = 0; i < 60; ++i) crowd.push_back(file("Top/f" + std::to_string(i), "x"));
  const auto plain = with_random_file(200'000);
  // In the link chain, a/top/.. read as text stays at Top/a, but a/top leads to Top itself, so the
  // last step leaves the bundle. The two truncations differ too: one cuts the compressed stream,
  // the other wraps half a tar in a complete stream. Their expected texts differ in the capital
  // letter, and HasSubstr respects case.
  return {
      {"parent step", make_archive({file("Top/../../" + escaped, "x")}), "\"..\""},
      {"absolute path", make_archive({file("/tmp/" + escaped, "x")}), "absolute path"},
      {"file through a link to the root",
       make_archive(
           {folder("Top/"), symlink("Top/root", "/"), file("Top/root/tmp/" + escaped, "x")}),
       "leads out of the bundle"},
      {"link that climbs out",
       make_archive({folder("Top/"), folder("Top/a/"), symlink("Top/a/up", "../../tmp"),
                     file("Top/a/up/" + escaped, "x")}),
       "leads out of the bundle"},
      {"link chain that climbs out",
       make_archive({folder("Top/"), folder("Top/a/"), symlink("Top/a/top", ".."),
                     symlink("Top/out", "a/top/..")}),
       "climbs after descending"},
      {"hard link to /etc/passwd",
       make_archive({folder("Top/"), hardlink("Top/passwd", "/etc/passwd")}), "absolute path"},
      {"hard link climbing to /etc/passwd",
       make_archive({folder("Top/"), hardlink("Top/passwd", "Top/../../../../etc/passwd")}),
       "\"..\""},
      {"FIFO", make_archive({folder("Top/"), fifo}), "a FIFO"},
      {"device node", make_archive({folder("Top/"), device}), "a device node"},
      {"gzip bomb",
       make_archive({folder("Top/"), bomb}),
       "unpacks to more than",
       {.max_bytes = 8u << 20}},
      {"too many entries", make_archive(crowd), "more than 50 entries", {.max_entries = 50}},
      {"truncated gzip", cut(gzip(plain), gzip(plain).size() / 2), "truncated"},
      {"truncated tar", gzip(cut(plain, plain.size() / 2)), "Truncated"},
      {"not gzip", Bytes{'n', 'o', 't', ' ', 'g', 'z', 'i', 'p'}, "cannot read the update archive"},
      {"plain tar", plain, "not gzip-compressed"},
      {"no program to restart into", make_archive({folder("Top/"), file("Top/other", "x")}),
       "has no dovra"},
  };
}

class InstallTest : public InstallFixture {};

TEST_F(InstallTest, RefusesHostileArchivesAndLeavesEverythingAsItWas) {
  const auto before = snapshot(apps);
  const auto escaped = escape_name();
  for (auto& hostile : hostile_cases()) {
    SCOPED_TRACE(hostile.name);
    // Assigned on every pass, so a tight limit from one case does not carry over to the next.
    settings.limits = hostile.limits;
    auto installed = install_update(hostile.archive, settings);
    ASSERT_FALSE(installed.ok());
    EXPECT_THAT(installed.error().message, HasSubstr(hostile.error));
    EXPECT_EQ(snapshot(apps), before);
    EXPECT_THAT(names_in(temp), IsEmpty()) << "the extraction folder stayed";
    EXPECT_THAT(names_in(root), ::testing::UnorderedElementsAre("apps", "tmp"));
    // The absolute path and the link to the root both aim at this name directly in /tmp, outside
    // the folders listed above.
    EXPECT_FALSE(std::filesystem::exists("/tmp/" + escaped));
    EXPECT_FALSE(std::filesystem::exists(root / escaped));
  }
}

TEST_F(InstallTest, InstallsUnderTheInstalledNameKeepingModesTimesAndLinks) {
  std::vector<std::string> debug;
  settings.debug = [&](std::string_view line) { debug.emplace_back(line); };
  auto installed = install_update(good_archive(), settings);
  ASSERT_TRUE(installed.ok()) << installed.error().message;

  EXPECT_EQ(read_text(app / "dovra"), "new program");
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
  // Equal inode numbers show a real hard link; a copy would have the same content but its own
  // inode.
  EXPECT_EQ(program.st_ino, copy.st_ino);
  EXPECT_EQ(program.st_mode & 07777, 0755u);
  // 0640 and 0750 differ from the usual creation modes, so these checks fail if the archive's
  // modes are not applied.
  EXPECT_EQ(data.st_mode & 07777, 0640u);
  EXPECT_EQ(lib.st_mode & 07777, 0750u);
  EXPECT_EQ(data.st_mtim.tv_sec, 1'600'000'000);
  EXPECT_EQ(program.st_mtim.tv_sec, 1'600'000'000);
  // The folder keeps its permissions and is touched for the desktop.
  EXPECT_EQ(folder_status.st_mode & 07777, 0755u);
  EXPECT_GT(folder_status.st_mtim.tv_sec, 1'600'000'000);
  // Neither Other.app, the bundle's own top folder, nor a backup may remain beside the application
  // folder.
  EXPECT_THAT(names_in(apps), ::testing::ElementsAre(app.filename().string()));
  EXPECT_THAT(names_in(temp), IsEmpty());
  // A swap that goes through pkexec writes a debug line, so silence means the direct swap was
  // enough.
  EXPECT_THAT(debug, IsEmpty());
}

// The bundle replaces the old folder as a whole, old marker included, so the installation has to
// add one. Without it the next update would be refused, as the following test shows.
TEST_F(InstallTest, MarksANewBundleThatLacksTheMarker) {
  auto installed =
      install_update(make_archive({folder("X/"), file("X/dovra", "new", 0755)}), settings);
  ASSERT_TRUE(installed.ok()) << installed.error().message;
  EXPECT_TRUE(std::filesystem::is_regular_file(app / ".dovra-app"));
  EXPECT_EQ(read_text(app / "dovra"), "new");
}

TEST_F(InstallTest, NeverReplacesAFolderWithoutTheMarker) {
  // Removed before the snapshot; afterwards, the removal itself would count as a change.
  std::filesystem::remove(app / ".dovra-app");
  const auto before = snapshot(apps);
  auto installed = install_update(good_archive(), settings);
  ASSERT_FALSE(installed.ok());
  EXPECT_THAT(installed.error().message, HasSubstr("is not an application folder"));
  EXPECT_THAT(installed.error().message, HasSubstr(".dovra-app"));
  EXPECT_EQ(snapshot(apps), before);
}

TEST_F(InstallTest, AMissingHelperIsAClearErrorAndChangesNothing) {
  // The apps folder is writable here, so a missing helper must stop the install even where the
  // swap might not need it.
  settings.helper = root / "no-such-helper";
  const auto before = snapshot(apps);
  auto installed = install_update(good_archive(), settings);
  ASSERT_FALSE(installed.ok());
  EXPECT_THAT(installed.error().message, HasSubstr("no-such-helper"));
  EXPECT_EQ(snapshot(apps), before);
  EXPECT_THAT(names_in(temp), IsEmpty());
}

}  // namespace
}  // namespace dovra::updates::testing
