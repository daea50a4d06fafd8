#include "platform/services/log_service.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/folders/user_folders.hpp"

namespace dovra::platform {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(LogService, LineCarriesUtcDateTimeTargetAndLevel) {
  // 2025-03-01 08:05:09 UTC
  const auto when = std::chrono::system_clock::from_time_t(1740816309);
  EXPECT_EQ(format_log_line(when, LogLevel::error, "dovra::window", "could not open x"),
            "[2025-03-01][08:05:09][dovra::window][ERROR] could not open x\n");
  EXPECT_EQ(format_log_line(when, LogLevel::warn, "dovra::downloads", "m"),
            "[2025-03-01][08:05:09][dovra::downloads][WARN] m\n");
}

TEST(LogService, FileKeepsRecordsAtInfoAndAboveWithinItsLimit) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("dovra-log-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  const auto file = dir / "nested" / "Dovra.log";
  {
    FileLogService log(file, 200);
    log.write(LogLevel::debug, "dovra::window", "dropped");
    log.write(LogLevel::info, "dovra::updates", "kept");
    const auto text = read_file(file);
    EXPECT_NE(text.find("[dovra::updates][INFO] kept\n"), std::string::npos);
    EXPECT_EQ(text.find("dropped"), std::string::npos);
    for (int i = 0; i < 10; ++i) log.write(LogLevel::warn, "dovra::window", "x");
  }
  EXPECT_LE(std::filesystem::file_size(file), 200u);
  std::filesystem::remove_all(dir);
}

TEST(UserFolders, XdgFoldersFallBackUnderHome) {
  auto env = [](std::string_view name) -> std::optional<std::string> {
    if (name == "HOME") return "/home/u";
    if (name == "XDG_STATE_HOME") return "relative/ignored";
    if (name == "XDG_DATA_HOME") return "/data";
    return std::nullopt;
  };
  EXPECT_EQ(xdg_data_home(env), "/data");
  EXPECT_EQ(xdg_cache_home(env), "/home/u/.cache");
  EXPECT_EQ(log_file_path(env, "com.dovra.desktop", "Dovra"),
            "/home/u/.local/state/com.dovra.desktop/Dovra.log");
}

}  // namespace
}  // namespace dovra::platform
