/*
 * Exercises the file log service on real files in a temporary folder: level filtering, the size
 * limit, concurrent writes, the DOVRA_LOG setting and installation as the process-wide sink. The
 * parameterized suites derive from the FileLog fixture to get its folder and helpers. Tests read
 * the file back while the service is still alive, so a record has to be readable as soon as write
 * returns. The last test covers the folder lookup behind the log file's path.
 */
#include "platform/services/log_service.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/application.hpp"
#include "platform/folders/user_folders.hpp"
#include "tests/unit/names_only_identity.hpp"

namespace dovra::platform {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class FileLog : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep parallel runs apart. In a parameterized test the name
    // holds a slash, as in KeepsRecordsAtTheMinimumLevelAndAbove/warn, so the folder is nested and
    // needs create_directories.
    dir_ = std::filesystem::temp_directory_path() /
           ("dovra-log-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path file() const { return dir_ / "Dovra.log"; }
  void prefill(std::size_t bytes) const {
    // The count includes the final newline, so bytes must be at least 1; at 0 the unsigned
    // subtraction would wrap.
    std::ofstream(file(), std::ios::binary) << std::string(bytes - 1, 'x') << '\n';
  }
  // A message whose whole line (stamp, target, level, newline) has that many bytes.
  static std::string message_for_line_of(std::size_t bytes) {
    // An empty message costs 33 bytes: 12 for the date, 10 for the time, 3 for [t], 6 for [INFO],
    // a space and a newline. A 60-byte line thus takes 27 letters. The caller has to write with
    // the same target and level.
    const auto bare = format_log_line({}, LogLevel::info, "t", "").size();
    return std::string(bytes - bare, 'm');
  }

  std::filesystem::path dir_;
};

TEST_F(FileLog, KeepsRecordsAtInfoAndAboveByDefaultInTheNestedFolderItCreates) {
  const auto nested = dir_ / "nested" / "Dovra.log";
  FileLogService log(nested, FileLogService::kDefaultSizeLimit, false);
  log.write(LogLevel::debug, "dovra::window", "dropped");
  log.write(LogLevel::trace, "dovra::window", "dropped");
  log.write(LogLevel::info, "dovra::updates", "kept");
  const auto text = read_file(nested);
  EXPECT_NE(text.find("[dovra::updates][INFO] kept\n"), std::string::npos);
  EXPECT_EQ(text.find("dropped"), std::string::npos);
}

struct FilterCase {
  const char* name;
  LogLevel minimum;
  const char* kept;  // first letters of the levels that reach the file, from error to trace
};
void PrintTo(const FilterCase& c, std::ostream* out) { *out << c.name; }

class FileLogFilter : public FileLog, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(FileLogFilter, KeepsRecordsAtTheMinimumLevelAndAbove) {
  FileLogService log(file(), FileLogService::kDefaultSizeLimit, false, GetParam().minimum);
  for (const LogLevel level :
       {LogLevel::error, LogLevel::warn, LogLevel::info, LogLevel::debug, LogLevel::trace}) {
    log.write(level, "t", "m");
  }
  std::string kept;
  for (const char* name : {"ERROR", "WARN", "INFO", "DEBUG", "TRACE"}) {
    // Collects the first letter of a level found in the file, so a minimum of warn gives EW.
    if (read_file(file()).find(std::string("[") + name + "]") != std::string::npos) kept += name[0];
  }
  EXPECT_EQ(kept, GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(Cases, FileLogFilter,
                         ::testing::Values(FilterCase{"error", LogLevel::error, "E"},
                                           FilterCase{"warn", LogLevel::warn, "EW"},
                                           FilterCase{"info_by_default", LogLevel::info, "EWI"},
                                           FilterCase{"debug", LogLevel::debug, "EWID"}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(FileLog, DovraLogInTheEnvironmentShowsDebugRecordsAndAnUnknownValueIsToldOnce) {
  const struct {
    std::optional<std::string> value;
    bool debug_kept;
    int warnings;
  } cases[] = {{std::nullopt, false, 0}, {"debug", true, 0}, {"loud", false, 1}};
  for (const auto& c : cases) {
    // A file left by the previous case would add its records to this one's.
    std::filesystem::remove_all(dir_ / "state");
    FileLogService log([&](std::string_view name) -> std::optional<std::string> {
      if (name == "XDG_STATE_HOME") return (dir_ / "state").string();
      if (name == "DOVRA_LOG") return c.value;
      return std::nullopt;
    });
    ::testing::internal::CaptureStdout();
    // Output capture is already on, so whatever start prints is part of the later comparison
    // between standard output and the file.
    ASSERT_TRUE(log.early_start({}, dovra::testing::NamesOnlyIdentity()).ok());
    log.write(LogLevel::debug, "dovra::updates", "no update found");
    log.write(LogLevel::info, "dovra::updates", "downloaded Dovra 0.2.0");
    const std::string printed = ::testing::internal::GetCapturedStdout();
    const std::string text = read_file(dir_ / "state" / "com.dovra.desktop" / "Dovra.log");
    SCOPED_TRACE(c.value.value_or("unset"));
    EXPECT_EQ(printed, text);
    EXPECT_EQ(text.find("[DEBUG] no update found") != std::string::npos, c.debug_kept) << text;
    EXPECT_NE(text.find("[INFO] downloaded Dovra 0.2.0"), std::string::npos) << text;
    int warnings = 0;
    // Stepping one past the last hit makes find move on instead of returning the same position
    // again.
    for (std::size_t at = 0;
         (at = text.find("[dovra::log][WARN] DOVRA_LOG=", at)) != std::string::npos; ++at) {
      ++warnings;
    }
    EXPECT_EQ(warnings, c.warnings) << text;
  }
}

struct LimitCase {
  const char* name;
  std::size_t prefilled;  // bytes already in the file
  std::size_t line;       // bytes of the next line
  bool starts_anew;
};

class LogFileLimit : public FileLog, public ::testing::WithParamInterface<LimitCase> {};

// A new file begins when the present size plus the line is over the limit. 39990 + 60 = 40050
// starts anew and leaves 60 bytes; 39940 + 60 = 40000 still fits and is appended.
TEST_P(LogFileLimit, StartsANewFileOnlyWhenTheLineWouldPassTheLimit) {
  constexpr std::size_t kLimit = FileLogService::kDefaultSizeLimit;
  const auto& param = GetParam();
  if (param.prefilled > 0) prefill(param.prefilled);
  FileLogService log(file(), kLimit, false);
  log.write(LogLevel::info, "t", message_for_line_of(param.line));
  const auto size = std::filesystem::file_size(file());
  if (param.starts_anew) {
    EXPECT_EQ(size, param.line);
  } else {
    EXPECT_EQ(size, param.prefilled + param.line);
  }
}

// The literals are built around a limit of 40000 bytes and have to change along with
// kDefaultSizeLimit.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogFileLimit,
    ::testing::Values(LimitCase{"ten_bytes_short_and_a_longer_line", 40000 - 10, 60, true},
                      LimitCase{"a_line_that_fills_it_exactly", 40000 - 60, 60, false},
                      LimitCase{"already_at_the_limit_at_start", 40000, 60, true},
                      LimitCase{"already_over_the_limit_at_start", 40100, 60, true},
                      LimitCase{"a_line_longer_than_the_limit_goes_whole_into_an_empty_file", 0,
                                40100, true}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(FileLog, RecordsFromSeveralThreadsAreWrittenWhole) {
  // The 1000 records of 141 bytes come to 141000 bytes. Under the default limit new files would
  // begin on the way and the line count would fall short, so the limit here is 16 MiB.
  FileLogService log(file(), 1 << 24, false);
  constexpr int kThreads = 4;
  constexpr int kRecords = 250;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&log, t] {
      for (int i = 0; i < kRecords; ++i) {
        // The letter follows the thread number: thread 2 writes 100 times c under dovra::t2. A
        // line mixed from two threads would show letters that don't match its target.
        log.write(LogLevel::warn, "dovra::t" + std::to_string(t), std::string(100, 'a' + t));
      }
    });
  }
  for (auto& thread : threads) thread.join();

  std::ifstream in(file());
  const std::regex whole(R"(\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]\[dovra::t(\d)\]\[WARN\] (\w+))");
  int lines = 0;
  for (std::string line; std::getline(in, line); ++lines) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, whole)) << line;
    EXPECT_EQ(match[2].str(), std::string(100, 'a' + std::stoi(match[1].str()))) << line;
  }
  EXPECT_EQ(lines, kThreads * kRecords);
}

TEST_F(FileLog, RegisteringTheServiceMakesItTheProcessLogSink) {
  auto log = std::make_shared<FileLogService>(file(), FileLogService::kDefaultSizeLimit, false);
  {
    platform::ApplicationBuilder builder(nullptr);
    builder.register_service(log);
    // The record is written straight after registration, with no start call in between, so
    // register_service itself has to install the sink.
    dovra::log::write(LogLevel::error, "dovra::window", "from anywhere");
  }
  // The sink is process-wide; left in place, it would carry this test's log over into later tests.
  dovra::log::uninstall(log.get());
  EXPECT_NE(read_file(file()).find("[dovra::window][ERROR] from anywhere\n"), std::string::npos);
}

TEST(UserFolders, XdgFoldersFallBackUnderHome) {
  auto env = [](std::string_view name) -> std::optional<std::string> {
    if (name == "HOME") return "/users/u";
    // The XDG rules call a relative path invalid, so this counts as unset and the log path falls
    // back to .local/state under HOME.
    if (name == "XDG_STATE_HOME") return "relative/ignored";
    if (name == "XDG_DATA_HOME") return "/data";
    return std::nullopt;
  };
  EXPECT_EQ(xdg_data_home(env), "/data");
  EXPECT_EQ(xdg_cache_home(env), "/users/u/.cache");
  EXPECT_EQ(log_file_path(env, "com.dovra.desktop", "Dovra"),
            "/users/u/.local/state/com.dovra.desktop/Dovra.log");
}

}  // namespace
}  // namespace dovra::platform
