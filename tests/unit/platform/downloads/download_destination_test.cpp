/*
 * Checks how a suggested download name becomes a path: safe_file_name cuts it to a single bounded
 * component, downloads_folder picks the folder, and unique_destination numbers the name until it
 * is free. Most tests pass in their own environment lookup or existence check, so the rules can be
 * tried without creating files. Two tests run default_download_destination on a real folder under
 * the temporary directory, with HOME pointed at it for the whole process.
 */
#include "platform/downloads/download_destination.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace dovra::platform {
namespace {

// The number goes before the first dot, so "archive.tar.gz" becomes "archive (1).tar.gz" and a
// compound extension stays whole. Counting starts only when the plain name is taken: with just
// "report (1).pdf" present, "report.pdf" is still used.
TEST(DownloadDestination, UniqueNameCountsUpBesideTheFirstDot) {
  struct Case {
    const char* name;
    std::set<std::string> taken;
    const char* expected;
  };
  const Case cases[] = {
      {"report.pdf", {}, "report.pdf"},
      {"report.pdf", {"report.pdf"}, "report (1).pdf"},
      {"report.pdf", {"report.pdf", "report (1).pdf"}, "report (2).pdf"},
      {"archive.tar.gz", {"archive.tar.gz"}, "archive (1).tar.gz"},
      {"notes", {"notes"}, "notes (1)"},
      {"notes", {"notes", "notes (1)", "notes (2)"}, "notes (3)"},
      {"report.pdf", {"report (1).pdf"}, "report.pdf"},
  };
  for (const auto& c : cases) {
    // The function asks about full paths, while the table lists bare names, so only the last
    // component is compared.
    auto exists = [&](const std::filesystem::path& p) {
      return c.taken.contains(p.filename().string());
    };
    EXPECT_EQ(unique_destination("/d", c.name, exists), std::filesystem::path("/d") / c.expected)
        << c.name;
  }
}

TEST(DownloadDestination, SuggestedNamesCannotLeaveTheFolder) {
  struct Case {
    const char* suggested;
    const char* expected;
  };
  // What follows the last slash is kept. When that is empty, "." or "..", as in "dir/" or
  // "dir/..", the name "download" takes its place.
  const Case cases[] = {
      {"report.pdf", "report.pdf"},
      {"../../.bashrc", ".bashrc"},
      {"/etc/passwd", "passwd"},
      {"a/b/c.txt", "c.txt"},
      {"..", "download"},
      {".", "download"},
      {"", "download"},
      {"dir/", "download"},
      {"dir/..", "download"},
      {"..\\..\\x.txt", "..\\..\\x.txt"},  // a backslash is an ordinary character here
  };
  for (const auto& c : cases) {
    const auto name = safe_file_name(c.suggested);
    EXPECT_EQ(name, c.expected) << c.suggested;
    // Nothing exists according to this check, so the first candidate comes back and its parent
    // shows whether the name stayed inside the folder.
    const auto path = unique_destination("/users/u/Downloads", name, [](auto&) { return false; });
    EXPECT_EQ(path.parent_path(), "/users/u/Downloads") << c.suggested;
  }
  // The length is given because a plain literal would end at the NUL. The seven bytes include it,
  // and it is dropped from the result.
  EXPECT_EQ(safe_file_name(std::string("a\0b.txt", 7)), "ab.txt");
}

TEST(DownloadDestination, FolderComesFromHomeOrTheUserDatabase) {
  // Answers for HOME alone and reports any other variable as unset, so the machine's real
  // environment has no part in the result.
  auto env_with_home = [](std::optional<std::string> home) -> EnvironmentLookup {
    return [home](std::string_view name) -> std::optional<std::string> {
      if (name == "HOME") return home;
      return std::nullopt;
    };
  };
  EXPECT_EQ(downloads_folder(env_with_home("/users/u")), "/users/u/Downloads");
  // An empty HOME is ignored: the user database still knows a home folder.
  const auto fallback = downloads_folder(env_with_home(""));
  // The home folder found this way depends on the account running the test, so only the last
  // component and absoluteness can be checked.
  EXPECT_EQ(fallback.filename(), "Downloads");
  EXPECT_TRUE(fallback.is_absolute());
}

TEST(DownloadDestination, TheDesktopsDownloadFolderWinsUnlessItIsTheHomeFolder) {
  const EnvironmentLookup env = [](std::string_view name) -> std::optional<std::string> {
    if (name == "HOME") return "/users/u";
    return std::nullopt;
  };
  struct Case {
    std::optional<std::filesystem::path> desktop;
    std::filesystem::path expected;
  };
  // The desktop's folder is used only when it is absolute and differs from the home folder. A
  // trailing slash does not make "/users/u/" a different folder.
  const Case cases[] = {
      {"/users/u/Téléchargements", "/users/u/Téléchargements"},
      {"/data/incoming", "/data/incoming"},
      {std::nullopt, "/users/u/Downloads"},
      {"/users/u", "/users/u/Downloads"},  // what the desktop says when none is set
      {"/users/u/", "/users/u/Downloads"},
      {"relative/folder", "/users/u/Downloads"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(downloads_folder(env, c.desktop), c.expected)
        << (c.desktop ? c.desktop->string() : "none");
  }
}

TEST(DownloadDestination, DefaultDestinationSkipsExistingFilesAndDanglingLinks) {
  // The process id keeps test runs going on at the same time out of each other's folder.
  const auto home =
      std::filesystem::temp_directory_path() / ("dovra-downloads-" + std::to_string(::getpid()));
  std::filesystem::remove_all(home);
  setenv("HOME", home.c_str(), 1);
  const auto first =
      default_download_destination(downloads_folder(process_environment()), "report.pdf");
  EXPECT_EQ(first, home / "Downloads" / "report.pdf");
  // The home folder was removed above, so the calls must have created both it and Downloads.
  EXPECT_TRUE(std::filesystem::is_directory(home / "Downloads"));
  // The link's target does not exist, so a check that follows links would call the name free. It
  // must count as taken, which moves the next download on to "report (1).pdf".
  std::filesystem::create_symlink(home / "nowhere", first);
  EXPECT_EQ(default_download_destination(downloads_folder(process_environment()), "report.pdf"),
            home / "Downloads" / "report (1).pdf");
  std::filesystem::remove_all(home);
}

std::string repeated(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(DownloadDestination, LongNamesAreCutToTheLimitKeepingExtensionAndWholeCharacters) {
  struct Case {
    std::string suggested;
    std::string expected;
  };
  const std::string e_acute = "\xC3\xA9";
  // The limit is 255 minus the 11 bytes of ".wkdownload", so 244. With ".pdf" that leaves 240
  // bytes for the stem: 240 letters, or 120 of the two-byte character. For the archive, 7 bytes of
  // "backup-", 230 letters and 7 bytes of ".tar.gz" make 244 again.
  const Case cases[] = {
      // The limit leaves room for the engine's ".wkdownload" within 255 bytes.
      {repeated("a", 240) + ".pdf", repeated("a", 240) + ".pdf"},  // exactly at the limit
      {repeated("a", 300) + ".pdf", repeated("a", 240) + ".pdf"},
      {repeated(e_acute, 300) + ".pdf", repeated(e_acute, 120) + ".pdf"},
      {repeated(e_acute, 300) + "z.pdf", repeated(e_acute, 120) + ".pdf"},  // no half character
      {"backup-" + repeated("b", 300) + ".tar.gz", "backup-" + repeated("b", 230) + ".tar.gz"},
      // An "extension" longer than half the limit is not kept whole: the part after the
      // last dot is.
      {"x." + repeated("b", 300) + ".txt", "x." + repeated("b", 238) + ".txt"},
      {"x." + repeated("b", 300), "x." + repeated("b", 242)},
  };
  for (const auto& c : cases) {
    const auto name = safe_file_name(c.suggested);
    EXPECT_EQ(name, c.expected) << c.suggested;
    // Checks the purpose of the limit directly: the engine's temporary suffix must still fit after
    // the name.
    EXPECT_LE(name.size() + std::string_view(".wkdownload").size(), kMaxFileNameBytes);
  }
}

TEST(DownloadDestination, NumberedNamesOfLongNamesFitTheLimitToo) {
  const std::string euro = "\xE2\x82\xAC";
  const std::string name = safe_file_name(repeated(euro, 100) + ".pdf");  // 304 bytes
  EXPECT_EQ(name, repeated(euro, 80) + ".pdf");                           // 244 bytes
  int asked = 0;
  // Reports the first eleven candidates as taken: the plain name and numbers 1 to 10. The twelfth
  // question is about " (11)" and gets a free answer. Of the 235 bytes left, 78 characters of
  // three bytes use 234.
  const auto path = unique_destination("/d", name, [&](const auto&) { return ++asked <= 11; });
  // " (11)" leaves 235 bytes for the stem: 78 whole characters.
  EXPECT_EQ(path.filename().string(), repeated(euro, 78) + " (11).pdf");
}

TEST(DownloadDestination, AThreeHundredCharacterNameCanBeWritten) {
  const auto home =
      std::filesystem::temp_directory_path() / ("dovra-long-name-" + std::to_string(::getpid()));
  std::filesystem::remove_all(home);
  setenv("HOME", home.c_str(), 1);
  // 150 two-byte characters, 150 letters and ".pdf" come to 454 bytes, far more than a 255-byte
  // file name can hold.
  const std::string suggested = repeated("\xC3\xA9", 150) + repeated("z", 150) + ".pdf";
  // The second round suggests the same name while the first file exists, so it needs a number that
  // still fits after shortening.
  for (int copy = 0; copy < 2; ++copy) {
    const auto path =
        default_download_destination(downloads_folder(process_environment()), suggested);
    std::ofstream(path) << "pdf";
    EXPECT_TRUE(std::filesystem::exists(path)) << path;
    EXPECT_TRUE(path.filename().string().ends_with(".pdf")) << path;
  }
  // Two entries prove that the second write did not land on the first file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home / "Downloads"),
                          std::filesystem::directory_iterator{}),
            2);
  std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace dovra::platform
