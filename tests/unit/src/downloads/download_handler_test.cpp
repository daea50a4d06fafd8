/*
 * Drives the download handlers against a recording opener and log. A request stores its
 * destination in the pending table under the URL; the end of the download takes that entry out and
 * either reveals the file or logs a warning. Opening and revealing on demand bypass the table and
 * report their outcome through a callback.
 */
#include "src/downloads/download_handler.hpp"

#include <gtest/gtest.h>

#include "tests/unit/src/headless_shell.hpp"

namespace dovra::downloads {
namespace {

constexpr const char* kReportUrl = "https://svc.example/files/report.pdf";

class DownloadsTest : public ::testing::Test {
 protected:
  void requested(const std::string& url, const std::string& path) {
    platform::DownloadRequested event{url, path};
    EXPECT_TRUE(on_download_requested(pending_, event));
    EXPECT_EQ(event.destination, path);  // never changed
  }
  // Leaving path out stands for a platform that reports no location, so the handler has to find it
  // in the pending table.
  void finished(const std::string& url, bool success,
                std::optional<std::filesystem::path> path = std::nullopt) {
    on_download_finished(shell_.app(), pending_, {url, std::move(path), success});
  }
  // Reading the messages also checks the level and target of every record so far, so a record of
  // another kind fails the test that calls this.
  std::vector<std::string> warnings() const {
    std::vector<std::string> messages;
    for (const auto& record : shell_.log().records()) {
      EXPECT_EQ(record.level, platform::LogLevel::warn);
      EXPECT_EQ(record.target, "dovra::downloads");
      messages.push_back(record.message);
    }
    return messages;
  }

  testing::HeadlessShell shell_;
  PendingDownloads pending_;
};

TEST_F(DownloadsTest, FinishedDownloadIsRevealedFromTheRecordedPath) {
  requested(kReportUrl, "/users/u/Downloads/report.pdf");
  finished(kReportUrl, true);
  EXPECT_EQ(shell_.opener().revealed(),
            (std::vector<std::filesystem::path>{"/users/u/Downloads/report.pdf"}));
  // The entry is used up by the reveal; otherwise the table would grow with each download.
  EXPECT_EQ(pending_.size(), 0u);
  EXPECT_TRUE(warnings().empty());
}

TEST_F(DownloadsTest, PathReportedByThePlatformWinsOverTheTable) {
  requested(kReportUrl, "/d/report.pdf");
  // Both sources hold a path here and they differ, so the revealed one shows which takes
  // precedence.
  finished(kReportUrl, true, "/d/report (1).pdf");
  EXPECT_EQ(shell_.opener().revealed(), (std::vector<std::filesystem::path>{"/d/report (1).pdf"}));
}

TEST_F(DownloadsTest, SecondRequestForTheSameUrlReplacesThePath) {
  requested(kReportUrl, "/d/report.pdf");
  requested(kReportUrl, "/d/report (1).pdf");
  EXPECT_EQ(pending_.size(), 1u);
  finished(kReportUrl, true);
  // The platform reports success again, but neither the event nor the table has a path now, so
  // this counts as not finished.
  finished(kReportUrl, true);  // finds no entry any more
  EXPECT_EQ(shell_.opener().revealed(), (std::vector<std::filesystem::path>{"/d/report (1).pdf"}));
  EXPECT_EQ(warnings(), (std::vector<std::string>{std::string("download of ") + kReportUrl +
                                                  " did not finish"}));
}

TEST_F(DownloadsTest, FailedOrUnknownDownloadsDidNotFinish) {
  requested(kReportUrl, "/d/report.pdf");
  finished(kReportUrl, false);
  // A failed download gives up its entry too, so a later end for the same URL cannot reveal the
  // old path.
  EXPECT_EQ(pending_.size(), 0u);
  finished("https://svc.example/never-requested", true);
  EXPECT_TRUE(shell_.opener().revealed().empty());
  EXPECT_EQ(warnings(), (std::vector<std::string>{
                            std::string("download of ") + kReportUrl + " did not finish",
                            "download of https://svc.example/never-requested did not finish"}));
}

TEST_F(DownloadsTest, FailedRevealNamesThePathAsGivenWhenTheOpenerReportsIt) {
  // Holding completions separates the request to reveal from its result: no warning may appear
  // until complete_held() delivers the one failure.
  shell_.opener().hold_completions(true);
  shell_.opener().fail_with("No such file or directory");
  // The "/./" would vanish if the path were normalized, so it shows that the warning repeats the
  // path unchanged.
  requested(kReportUrl, "/d/./report.pdf");
  finished(kReportUrl, true);
  EXPECT_TRUE(warnings().empty());
  ASSERT_EQ(shell_.opener().complete_held(), 1u);
  EXPECT_EQ(
      warnings(),
      (std::vector<std::string>{"could not reveal /d/./report.pdf: No such file or directory"}));
}

// The indicator's Open goes to the opener as a file: URL that names exactly the file, whatever
// its name holds; Show in folder reveals the path itself.
TEST_F(DownloadsTest, OpenAndShowInFolderHandTheFileToTheOpener) {
  std::vector<bool> outcomes;
  auto told = [&](Result<void> outcome) { outcomes.push_back(outcome.ok()); };
  // Each odd character tests the escaping: unescaped, "#" and "?" would cut the name short as a
  // fragment or query, and "%" would start an escape. They become %23, %3F and %25, and each
  // accented letter becomes its two UTF-8 bytes, %C3%A9.
  const std::filesystem::path odd = "/d/T\u00e9l\u00e9 50% #1?.pdf";
  open_download(shell_.app(), odd, told);
  reveal_download(shell_.app(), odd, told);
  EXPECT_EQ(shell_.opener().opened(),
            std::vector<std::string>{"file:///d/T%C3%A9l%C3%A9%2050%25%20%231%3F.pdf"});
  EXPECT_EQ(shell_.opener().revealed(), std::vector<std::filesystem::path>{odd});
  EXPECT_EQ(outcomes, (std::vector<bool>{true, true}));
  EXPECT_TRUE(warnings().empty());
}

}  // namespace
}  // namespace dovra::downloads
