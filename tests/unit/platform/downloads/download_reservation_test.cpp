/*
 * Runs DownloadReservation against a real folder. reserve takes the visible name with an empty
 * placeholder and puts a ".reserved" mark beside it under a hidden name derived from the
 * placeholder's inode; the tests then imitate the engine writing to the hidden partial file.
 * complete moves that file to a visible name, while abandon, or destroying an unfinished
 * reservation, clears up. What a killed download leaves is either taken over by the next reserve
 * of that name or deleted by remove_download_leftovers.
 */
#include "platform/downloads/download_reservation.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace dovra::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Gives each test its own folder, named after the process and the test, so that names() can be
// compared with an exact set.
class DownloadReservationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("dovra-reservation-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Hidden files are included, so a leftover partial file or mark shows up in the comparisons.
  std::set<std::string> names() const {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      found.insert(entry.path().filename().string());
    }
    return found;
  }

  // What the engine does with its destination: creates it exclusively, writes beside it,
  // then puts the whole file in its place.
  static void engine_writes(const fs::path& destination, const std::string& content) {
    // O_EXCL makes this fail if the path already exists, so a reservation must hand out the
    // partial name without creating that file.
    const int fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0) << destination;
    ::close(fd);
    const fs::path partial = destination.string() + ".wkdownload";
    std::ofstream(partial) << content;
    // The rename replaces the empty file created above, so the destination goes from empty to
    // complete in one step.
    fs::rename(partial, destination);
  }

  // What a download killed mid-way leaves: its empty placeholder with our mark beside it, and
  // the engine's files when the engine died at once too.
  fs::path leave_killed_download(const std::string& name, bool engine_files = true) {
    const fs::path placeholder = folder_ / name;
    // Creates an empty file. Braces are needed: with parentheses the line would declare a variable
    // called placeholder and create nothing.
    std::ofstream{placeholder};
    // The placeholder has to exist first, because its inode number gives the hidden files their
    // name.
    const fs::path partial = folder_ / partial_name(inode_of(placeholder));
    std::ofstream(partial.string() + ".reserved");
    if (engine_files) {
      std::ofstream{partial};
      std::ofstream(partial.string() + ".wkdownload") << "half a rep";
    }
    return placeholder;
  }

  static ino_t inode_of(const fs::path& path) {
    // lstat looks at the entry itself, so a link would give its own inode and not its target's.
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_ino;
  }

  static std::string read(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  fs::path folder_;
};

TEST_F(DownloadReservationTest, DownloadsInFlightTogetherEachEndAsTheirOwnFile) {
  // Growing the vector moves reservations that are still running, so a moved-from one must not
  // clean up files the new owner holds.
  std::vector<DownloadReservation> running;
  for (int i = 0; i < 10; ++i) {
    auto reservation = DownloadReservation::reserve(folder_, "report.pdf");
    ASSERT_TRUE(reservation) << reservation.error().message;
    running.push_back(std::move(*reservation));
  }
  std::set<fs::path> partials;
  for (std::size_t i = 0; i < running.size(); ++i) {
    // The first keeps the plain name and the others follow as "report (1).pdf" to "report
    // (9).pdf", all while no download has finished.
    EXPECT_EQ(running[i].destination(),
              folder_ / (i == 0 ? "report.pdf" : "report (" + std::to_string(i) + ").pdf"));
    partials.insert(running[i].partial());
    engine_writes(running[i].partial(), "report " + std::to_string(i));
  }
  EXPECT_EQ(partials.size(), running.size()) << "two downloads share a hidden name";

  // One fails after writing: it takes only its own files.
  running[3].abandon();
  for (std::size_t i = 0; i < running.size(); ++i) {
    if (i == 3) continue;
    auto done = running[i].complete();
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_EQ(read(*done), "report " + std::to_string(i));
  }
  // Destroys the reservations before the folder is read: a completed one must leave its finished
  // file alone.
  running.clear();
  std::set<std::string> expected{"report.pdf"};
  for (int i = 1; i < 10; ++i) {
    if (i != 3) expected.insert("report (" + std::to_string(i) + ").pdf");
  }
  EXPECT_EQ(names(), expected);
}

TEST_F(DownloadReservationTest, AnEngineFailureOrAGivenUpDownloadLeavesNoTrace) {
  {
    auto failed = DownloadReservation::reserve(folder_, "report.pdf");
    ASSERT_TRUE(failed);
    // Only the engine's temporary file exists here, not the partial itself, and abandon has to
    // remove that one too.
    std::ofstream(failed->partial().string() + ".wkdownload") << "partial";
    failed->abandon();
    // Once abandoned, a reservation cannot be completed any more.
    EXPECT_FALSE(failed->complete());
  }
  { auto dropped = DownloadReservation::reserve(folder_, "report.pdf"); }
  {
    // The engine's file never appeared: a failure, and nothing left.
    auto missing = DownloadReservation::reserve(folder_, "report.pdf");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->complete());
  }
  // Covers all three endings at once: abandoned, destroyed without a call, and completed with no
  // file from the engine. The placeholders have to be gone as well.
  EXPECT_TRUE(names().empty());
}

TEST_F(DownloadReservationTest, AFileTheUserPutInThePlaceholdersPlaceIsKept) {
  auto reservation = DownloadReservation::reserve(folder_, "report.pdf");
  ASSERT_TRUE(reservation);
  engine_writes(reservation->partial(), "download");
  // Swaps our placeholder for a file of the user's under the same name. complete must notice this
  // and number the download instead of replacing the file.
  fs::remove(folder_ / "report.pdf");
  std::ofstream(folder_ / "report.pdf") << "mine";
  auto done = reservation->complete();
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(*done, folder_ / "report (1).pdf");
  EXPECT_EQ(read(folder_ / "report.pdf"), "mine");
  EXPECT_EQ(read(*done), "download");
}

TEST_F(DownloadReservationTest, AKilledDownloadsNameIsTakenAgainByTheNextOfThatName) {
  leave_killed_download("report.pdf");
  leave_killed_download("slides.pdf", false);
  // A user's own empty file has no hidden files of ours and stays.
  std::ofstream{folder_ / "notes.txt"};

  auto report = DownloadReservation::reserve(folder_, "report.pdf");
  ASSERT_TRUE(report);
  EXPECT_EQ(report->destination(), folder_ / "report.pdf");
  auto notes = DownloadReservation::reserve(folder_, "notes.txt");
  ASSERT_TRUE(notes);
  // Being empty does not make a file ours: without a mark for its inode, "notes.txt" counts as
  // taken.
  EXPECT_EQ(notes->destination(), folder_ / "notes (1).txt");
  auto slides = DownloadReservation::reserve(folder_, "slides.pdf");
  ASSERT_TRUE(slides);
  EXPECT_EQ(slides->destination(), folder_ / "slides.pdf");
  const auto mark = [](const DownloadReservation& r) {
    return r.partial().filename().string() + ".reserved";
  };
  // Each reservation has just its visible file and one mark. The half-written engine files of the
  // killed download are gone, so taking a name over also clears what belonged to it.
  EXPECT_EQ(names(),
            (std::set<std::string>{"report.pdf", mark(*report), "notes.txt", "notes (1).txt",
                                   mark(*notes), "slides.pdf", mark(*slides)}));

  // A running download's placeholder is never taken, even with hidden files beside it.
  std::ofstream{report->partial()};
  // The partial file just created makes the running download look like a killed one from the
  // outside, yet its name must not be handed out twice.
  auto second = DownloadReservation::reserve(folder_, "report.pdf");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->destination(), folder_ / "report (1).pdf");
  EXPECT_TRUE(fs::exists(report->partial()));
}

TEST_F(DownloadReservationTest, LeftoversOfEarlierProcessesAreRemovedAndNothingElse) {
  const fs::path killed = leave_killed_download("report.pdf");
  const fs::path killed_alone = leave_killed_download("slides.pdf", false);
  // The hidden files of a download whose placeholder the user already deleted.
  const fs::path orphan = folder_ / partial_name(4242);
  std::ofstream(orphan.string() + ".wkdownload") << "orphan";
  // Files that are not leftovers of the shell's.
  std::ofstream{folder_ / "empty.txt"};
  std::ofstream(folder_ / ".dovra-download-notanumber.wkdownload") << "not ours";
  std::ofstream(folder_ / "target.txt") << "linked to";
  // A link under a hidden name must survive, and so must the file it points to.
  fs::create_symlink(folder_ / "target.txt", folder_ / partial_name(77));
  auto running = DownloadReservation::reserve(folder_, "running.pdf");
  ASSERT_TRUE(running);
  std::ofstream(running->partial().string() + ".wkdownload") << "still coming";
  const std::set<std::string> kept{"empty.txt",
                                   ".dovra-download-notanumber.wkdownload",
                                   "target.txt",
                                   partial_name(77),
                                   "running.pdf",
                                   running->partial().filename().string() + ".wkdownload",
                                   running->partial().filename().string() + ".reserved"};

  // A hidden file without a placeholder may be a download of this process that has only
  // just begun; only one older than the process goes.
  remove_download_leftovers(folder_, std::chrono::system_clock::now() - 1h);
  // With the limit an hour back, the orphan is too new to go, while both killed downloads go at
  // once because their placeholder and mark are still there.
  auto expected = kept;
  expected.insert(orphan.filename().string() + ".wkdownload");
  EXPECT_EQ(names(), expected);

  // A limit one second ahead makes the orphan old enough. The running download's hidden files are
  // just as old and must still stay.
  remove_download_leftovers(folder_, std::chrono::system_clock::now() + 1s);
  EXPECT_EQ(names(), kept);
  EXPECT_FALSE(fs::exists(killed));
  EXPECT_FALSE(fs::exists(killed_alone));
  EXPECT_EQ(read(folder_ / "target.txt"), "linked to");
}

}  // namespace
}  // namespace dovra::platform
