// Downloads land in the user's download folder under names that never overwrite, and each is
// revealed.

#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <set>

#include "tests/e2e/harness/shell_test.hpp"
#include "tests/e2e/harness/wait.hpp"
#include "tests/e2e/page_input.hpp"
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

// On the service's pages a link with the download attribute saves its file whoever clicks it,
// even outside the app paths: the user, or the page's own script.
TEST_F(DownloadTest, ALinkWithTheDownloadAttributeIsSavedWhoeverClicksIt) {
  ASSERT_TRUE(launch_shell().ok());
  const auto app = wait_for_app_page();
  ASSERT_TRUE(app.has_value()) << "the app page never reported";
  const std::optional<WindowId> window = wait_for_window_count(1);
  ASSERT_TRUE(window.has_value());
  const auto link = control_centre(*app, "download-attribute-link");
  ASSERT_TRUE(link.has_value());

  service().queue_action("download-attribute");
  ASSERT_TRUE(wait_until([&] { return !file_manager().requests().empty(); }, kPageTimeout))
      << "the scripted click saved nothing";
  ASSERT_TRUE(click_in_page(*window, *app, *link).ok());
  ASSERT_TRUE(wait_until([&] { return file_manager().requests().size() >= 2; }, kPageTimeout))
      << "the user's click saved nothing";
  EXPECT_EQ(names_in(home().downloads()), (std::set<std::string>{"notes.txt", "notes (1).txt"}));
  for (const char* name : {"notes.txt", "notes (1).txt"}) {
    EXPECT_EQ(harness::read_file(home().downloads() / name), test_service::notes_text()) << name;
  }
  EXPECT_TRUE(xdg_open().calls().empty()) << "the link went to the browser";
  EXPECT_TRUE(app_page_keeps_polling(request_count())) << "the app page is gone";
}

// An Export button: a link the page's script makes, never puts in the document and clicks,
// to a blob: URL, a data: URL or a path of the service outside the app.
TEST_F(DownloadTest, AnExportLinkMadeByScriptIsSaved) {
  ASSERT_TRUE(launch_shell().ok());
  ASSERT_TRUE(wait_for_app_page().has_value()) << "the app page never reported";
  struct Case {
    const char* action;
    const char* saved_as;
    std::string content;
  };
  const Case cases[] = {
      {"export-blob", "export.csv", std::string(test_service::export_csv_text())},
      {"export-path", "notes.txt", std::string(test_service::notes_text())},
      {"export-data", "data.txt", "Notes from data"},
  };
  std::size_t done = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    service().queue_action(c.action);
    ++done;
    ASSERT_TRUE(wait_until([&] { return file_manager().requests().size() >= done; }, kPageTimeout))
        << "nothing was saved";
    EXPECT_EQ(revealed_path(file_manager().requests().back()),
              std::filesystem::canonical(home().downloads() / c.saved_as));
    EXPECT_EQ(harness::read_file(home().downloads() / c.saved_as), c.content);
  }
  EXPECT_TRUE(xdg_open().calls().empty()) << "an export went to the browser";
  EXPECT_TRUE(app_page_keeps_polling(request_count())) << "the app page is gone";
}

// The page sees the message channel of the script that saves its links, but a request it
// writes itself lacks that script's secret and saves nothing.
TEST_F(DownloadTest, ASaveRequestForgedByThePageSavesNothing) {
  ASSERT_TRUE(launch_shell().ok());
  ASSERT_TRUE(wait_for_app_page().has_value()) << "the app page never reported";
  const std::size_t reports = report_count();
  service().queue_action("forged-save");
  const auto forged = service().record().wait_for_page_report("forged-save", kPageTimeout, reports);
  ASSERT_TRUE(forged.has_value()) << "the page did not try";
  EXPECT_EQ(forged->body["handler"], true);
  // A real download after it: the forged ones would have started first.
  service().queue_action("download");
  ASSERT_TRUE(wait_until([&] { return !file_manager().requests().empty(); }, kPageTimeout));
  EXPECT_TRUE(app_page_keeps_polling(request_count())) << "the app page is gone";
  EXPECT_EQ(names_in(home().downloads()), std::set<std::string>{"report.pdf"});
  EXPECT_EQ(file_manager().requests().size(), 1u);
}

// Downloads go to the user's download folder, named in the desktop's user-dirs.dirs; no
// English "Downloads" folder appears beside it.
TEST_F(DownloadTest, DownloadsGoToTheUsersDownloadFolder) {
  const std::filesystem::path folder = home().home() / "Téléchargements";
  std::filesystem::create_directories(home().config());
  std::ofstream(home().config() / "user-dirs.dirs")
      << "XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n";
  std::filesystem::remove(home().downloads());
  ASSERT_TRUE(launch_shell().ok());
  ASSERT_TRUE(wait_for_app_page().has_value()) << "the app page never reported";
  service().queue_action("download");
  ASSERT_TRUE(wait_until([&] { return !file_manager().requests().empty(); }, kPageTimeout))
      << "the download was not revealed";
  EXPECT_EQ(revealed_path(file_manager().requests()[0]),
            std::filesystem::canonical(folder / "report.pdf"));
  EXPECT_EQ(harness::read_file(folder / "report.pdf"), test_service::report_pdf_bytes());
  EXPECT_FALSE(std::filesystem::exists(home().downloads()));
}

// A name far past the file system's limit is cut so that the engine's own name for the file
// while it downloads fits too, and the download is saved.
TEST_F(DownloadTest, AThreeHundredCharacterNameIsSaved) {
  ASSERT_TRUE(launch_shell().ok());
  ASSERT_TRUE(wait_for_app_page().has_value()) << "the app page never reported";
  service().queue_action("download-long-name");
  ASSERT_TRUE(wait_until([&] { return !file_manager().requests().empty(); }, kPageTimeout))
      << "the download was not revealed";
  std::string expected;
  for (int i = 0; i < 120; ++i) expected += "\xC3\xA9";
  expected += ".pdf";  // 244 bytes: with ".wkdownload", 255
  EXPECT_EQ(names_in(home().downloads()), std::set<std::string>{expected});
  EXPECT_EQ(harness::read_file(home().downloads() / expected), test_service::report_pdf_bytes());
  EXPECT_FALSE(logged("did not finish"));
}

// The bottom strip of the window, where the download bar shows.
std::vector<std::uint32_t> bottom_strip(const Snapshot& snapshot) {
  constexpr int kRows = 48;
  const auto from =
      static_cast<std::size_t>(snapshot.height - kRows) * static_cast<std::size_t>(snapshot.width);
  return {snapshot.pixels.begin() + static_cast<std::ptrdiff_t>(from), snapshot.pixels.end()};
}

// The window's download bar: it shows a running download and its progress; Cancel (Alt+C)
// stops it and keeps nothing; a finished one is opened with Open (Alt+O) by the default
// application, beside the reveal that every finished download gets.
TEST_F(DownloadTest, TheDownloadBarShowsProgressCancelsAndOpens) {
  ASSERT_TRUE(launch_shell().ok());
  ASSERT_TRUE(wait_for_app_page().has_value()) << "the app page never reported";
  const std::optional<WindowId> window = wait_for_window_count(1);
  ASSERT_TRUE(window.has_value());
  auto strip = [&] {
    auto snapshot = desktop().snapshot(*window);
    return snapshot ? bottom_strip(*snapshot) : std::vector<std::uint32_t>{};
  };
  const auto without_bar = strip();
  ASSERT_FALSE(without_bar.empty());

  service().queue_action("download-large");
  ASSERT_TRUE(wait_until([&] { return strip() != without_bar; }, kPageTimeout))
      << "no download bar appeared";
  // The progress bar moves while the data comes.
  const auto early = strip();
  ASSERT_TRUE(wait_until([&] { return strip() != early; }, kPageTimeout))
      << "the bar showed no progress";
  ASSERT_TRUE(press_keys(environment(), *window, {"alt+c"}).ok());
  ASSERT_TRUE(wait_until([&] { return logged("did not finish"); }, kPageTimeout))
      << "the download was not cancelled";
  EXPECT_TRUE(file_manager().requests().empty());
  EXPECT_TRUE(names_in(home().downloads()).empty())
      << testing::PrintToString(names_in(home().downloads()));

  service().queue_action("download");
  ASSERT_TRUE(wait_until([&] { return !file_manager().requests().empty(); }, kPageTimeout))
      << "the finished download was not revealed";
  ASSERT_TRUE(press_keys(environment(), *window, {"alt+o"}).ok());
  ASSERT_TRUE(wait_until([&] { return !xdg_open().calls().empty(); }, kPageTimeout))
      << "Open did nothing";
  gchar* opened = g_filename_from_uri(xdg_open().calls()[0].c_str(), nullptr, nullptr);
  ASSERT_NE(opened, nullptr) << xdg_open().calls()[0];
  EXPECT_EQ(std::filesystem::canonical(opened),
            std::filesystem::canonical(home().downloads() / "report.pdf"));
  g_free(opened);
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
