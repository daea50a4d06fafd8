// Downloads land in ~/Downloads under names that never overwrite, and each is revealed.

#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <set>

#include "tests/e2e/harness/shell_test.hpp"
#include "tests/e2e/harness/wait.hpp"
#include "tests/harness/text_file.hpp"
#include "tests/web_service/pages.hpp"

namespace dovra::e2e {
namespace {

using DownloadTest = ShellTest;

// "ShowItems file:///..." back to the file's path.
std::string revealed_path(const std::string& request) {
  const std::string prefix = "ShowItems ";
  if (!request.starts_with(prefix)) return "not ShowItems: " + request;
  gchar* path = g_filename_from_uri(request.substr(prefix.size()).c_str(), nullptr, nullptr);
  if (path == nullptr) return "not a file URI: " + request;
  std::string text = path;
  g_free(path);
  return text;
}

std::set<std::string> names_in(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

TEST_F(DownloadTest, TheSameFileTwiceGetsAUniqueNameAndEachIsRevealed) {
  ASSERT_TRUE(launch_shell().ok());
  ASSERT_TRUE(wait_for_app_page().has_value()) << "the app page never reported";

  for (std::size_t download = 1; download <= 2; ++download) {
    SCOPED_TRACE("download " + std::to_string(download));
    service().queue_action("download");
    ASSERT_TRUE(
        wait_until([&] { return file_manager().requests().size() >= download; }, kPageTimeout))
        << "the finished download was not revealed";
  }

  const std::filesystem::path downloads = home().downloads();
  EXPECT_EQ(names_in(downloads), (std::set<std::string>{"report.pdf", "report (1).pdf"}));
  for (const char* name : {"report.pdf", "report (1).pdf"}) {
    EXPECT_EQ(harness::read_file(downloads / name), test_service::report_pdf_bytes()) << name;
  }

  const std::vector<std::string> reveals = file_manager().requests();
  ASSERT_EQ(reveals.size(), 2u);
  EXPECT_EQ(revealed_path(reveals[0]), std::filesystem::canonical(downloads / "report.pdf"));
  EXPECT_EQ(revealed_path(reveals[1]), std::filesystem::canonical(downloads / "report (1).pdf"));
  EXPECT_TRUE(xdg_open().calls().empty()) << "the reveal fell back to xdg-open";
  EXPECT_TRUE(app_page_keeps_polling(request_count())) << "the app page is gone";
}

// A same-origin link with the download attribute saves the file when the user clicks it,
// even outside the app paths; the same click made by a page script is not a user's and
// saves nothing.
TEST_F(DownloadTest, ALinkWithTheDownloadAttributeIsSavedWhenTheUserClicksIt) {
  ASSERT_TRUE(launch_shell().ok());
  const auto app = wait_for_app_page();
  ASSERT_TRUE(app.has_value()) << "the app page never reported";
  const std::optional<WindowId> window = wait_for_window_count(1);
  ASSERT_TRUE(window.has_value());
  const auto link = control_centre(*app, "download-attribute-link");
  ASSERT_TRUE(link.has_value());

  // The page's own click first: a plain navigation out of the app, so it goes to the
  // browser and nothing is saved.
  service().queue_action("download-attribute");
  ASSERT_TRUE(wait_until([&] { return !xdg_open().calls().empty(); }, kPageTimeout))
      << "the scripted click went nowhere";
  EXPECT_EQ(xdg_open().calls(), std::vector<std::string>{service().origin() + "/files/notes.txt"});
  EXPECT_TRUE(file_manager().requests().empty());

  ASSERT_TRUE(click_in_page(*window, *app, *link).ok());
  ASSERT_TRUE(wait_until([&] { return !file_manager().requests().empty(); }, kPageTimeout))
      << "the download was not revealed";
  EXPECT_EQ(harness::read_file(home().downloads() / "notes.txt"), test_service::notes_text());
  EXPECT_EQ(names_in(home().downloads()), (std::set<std::string>{"notes.txt"}));
  EXPECT_TRUE(app_page_keeps_polling(request_count())) << "the app page is gone";
}

// Downloads of one name that are all in flight at once each end as a whole file of their own,
// and nothing of the shell's own is left beside them.
TEST_F(DownloadTest, TenDownloadsOfOneNameTogetherEndAsTenFiles) {
  ASSERT_TRUE(launch_shell().ok());
  ASSERT_TRUE(wait_for_app_page().has_value()) << "the app page never reported";

  // The service holds the answers until the engine has as many requests out as it makes to
  // one host at a time (six), then answers them all at once, so the shell decides their names
  // together; the other four follow straight after.
  const std::string path = "/app/files/report.pdf";
  service().hold(path);
  const std::size_t from = request_count();
  service().queue_action("download-ten");
  ASSERT_TRUE(service().record().wait_for_request_count(
      [&](const test_service::RecordedRequest& request) { return request.path == path; }, 6,
      kPageTimeout, from))
      << "the page did not ask for the downloads";
  // Recorded comes just before held: all six wait before they are answered together.
  ASSERT_TRUE(wait_until([&] { return service().held_count(path) >= 6; }, kShortTimeout,
                         std::chrono::milliseconds(10)))
      << "the service did not hold the six requests";
  service().release(path);
  ASSERT_TRUE(wait_until([&] { return file_manager().requests().size() >= 10; }, kPageTimeout))
      << "only " << file_manager().requests().size() << " downloads were revealed";

  std::set<std::string> expected{"report.pdf"};
  for (int n = 1; n < 10; ++n) expected.insert("report (" + std::to_string(n) + ").pdf");
  const std::filesystem::path downloads = home().downloads();
  EXPECT_EQ(names_in(downloads), expected);
  for (const auto& name : expected) {
    EXPECT_EQ(harness::read_file(downloads / name), test_service::report_pdf_bytes()) << name;
  }
  std::set<std::string> revealed;
  for (const auto& request : file_manager().requests()) revealed.insert(revealed_path(request));
  EXPECT_EQ(revealed.size(), 10u) << "a file was revealed twice";
  for (const auto& line : shell_output()) {
    EXPECT_EQ(line.find("did not finish"), std::string::npos) << line;
  }
}

// A download killed mid-way with the shell and its engine leaves files behind; the next start
// clears them, and the next download of that name takes the name again.
TEST_F(DownloadTest, ADownloadKilledMidWayLeavesNothingAfterTheNextStart) {
  ASSERT_TRUE(launch_shell().ok());
  ASSERT_TRUE(wait_for_app_page().has_value()) << "the app page never reported";
  const std::filesystem::path downloads = home().downloads();
  service().queue_action("download-stalled");
  // The placeholder, and the engine's part beside it, already holding what came.
  const auto partial_arrived = [&] {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(downloads, error)) {
      if (entry.path().filename().string().ends_with(".wkdownload") && entry.file_size(error) > 0) {
        return true;
      }
    }
    return false;
  };
  ASSERT_TRUE(wait_until(partial_arrived, kPageTimeout))
      << "in the folder: " << testing::PrintToString(names_in(downloads));
  EXPECT_TRUE(names_in(downloads).contains("report.pdf"));
  kill_shell();
  // The engine may remove its own files once the shell is gone; the placeholder stays.
  ASSERT_TRUE(names_in(downloads).contains("report.pdf"));
  std::system(
      ("ls -lia " + downloads.string() + " >&2; stat -f " + downloads.string() + " >&2").c_str());

  const std::size_t reports = report_count();
  ASSERT_TRUE(launch_shell().ok());
  ASSERT_TRUE(wait_for_app_page(reports).has_value()) << "the app page never reported";
  EXPECT_TRUE(wait_until([&] { return names_in(downloads).empty(); }, kShortTimeout))
      << "left in the folder: " << testing::PrintToString(names_in(downloads));
  service().queue_action("download");
  ASSERT_TRUE(wait_until([&] { return !file_manager().requests().empty(); }, kPageTimeout));
  EXPECT_EQ(names_in(downloads), std::set<std::string>{"report.pdf"});
}

// What a download killed with its shell left (its empty placeholder and the engine's hidden
// files) is cleared when the shell starts again; a user's own empty file stays.
TEST_F(DownloadTest, LeftoversOfAKilledDownloadAreClearedAtTheNextStart) {
  const std::filesystem::path downloads = home().downloads();
  std::filesystem::create_directories(downloads);
  std::ofstream{downloads / "report.pdf"};
  struct stat placeholder {};
  ASSERT_EQ(::lstat((downloads / "report.pdf").c_str(), &placeholder), 0);
  char hidden[64];
  std::snprintf(hidden, sizeof hidden, ".dovra-download-%016llx",
                static_cast<unsigned long long>(placeholder.st_ino));
  std::ofstream{downloads / hidden};
  std::ofstream(downloads / (std::string(hidden) + ".wkdownload")) << "%PDF-1.4 half";
  std::ofstream{downloads / (std::string(hidden) + ".reserved")};
  std::ofstream{downloads / "empty.txt"};

  ASSERT_TRUE(launch_shell().ok());
  ASSERT_TRUE(wait_for_app_page().has_value()) << "the app page never reported";
  EXPECT_TRUE(wait_until([&] { return names_in(downloads) == std::set<std::string>{"empty.txt"}; },
                         kShortTimeout))
      << "left in the folder: " << testing::PrintToString(names_in(downloads));

  // The name is free again.
  service().queue_action("download");
  ASSERT_TRUE(wait_until([&] { return !file_manager().requests().empty(); }, kPageTimeout));
  EXPECT_EQ(names_in(downloads), (std::set<std::string>{"empty.txt", "report.pdf"}));
}

}  // namespace
}  // namespace dovra::e2e
