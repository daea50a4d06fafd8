/*
 * Checks where log records go: to the installed sink, or to standard error when there is none.
 * There is one sink slot, so installing replaces the previous sink, and a test has to leave the
 * slot empty for the next one.
 */
#include "support/log/log.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dovra::log {
namespace {

using ::testing::ElementsAre;

std::string standard_error_of(Level level, std::string_view target, std::string_view message) {
  ::testing::internal::CaptureStderr();
  write(level, target, message);
  return ::testing::internal::GetCapturedStderr();
}

TEST(Log, AScopedSinkTakesTheRecordsWhileItLivesAndRemovesOnlyItself) {
  EXPECT_EQ(standard_error_of(Level::info, "dovra::updates", "before"),
            "[dovra::updates] before\n");

  std::vector<std::string> first;
  std::vector<std::string> second;
  // Declared outside the block so that this sink is still alive and installed when outer is
  // destroyed.
  std::shared_ptr<Sink> other;
  {
    ScopedSink outer([&](Level, std::string_view target, std::string_view message) {
      first.push_back(std::string(target) + " " + std::string(message));
    });
    // An empty capture shows that the sink takes the record instead of copying it to standard
    // error.
    EXPECT_EQ(standard_error_of(Level::warn, "dovra::window", "one"), "");
    {
      ScopedSink inner(
          [&](Level, std::string_view, std::string_view message) { second.emplace_back(message); });
      write(Level::debug, "dovra::window", "two");
    }
    // The inner sink replaced the outer one; going away it leaves no sink behind.
    EXPECT_EQ(standard_error_of(Level::error, "dovra", "three"), "[dovra] three\n");
    other = sink_from([&](Level, std::string_view, std::string_view message) {
      second.push_back("other " + std::string(message));
    });
    install(other);
  }
  // The outer sink did not remove one installed after it.
  write(Level::info, "dovra", "four");
  // The sink has to go before the test ends, because its lambda refers to the local vector second.
  uninstall(other.get());
  EXPECT_THAT(first, ElementsAre("dovra::window one"));
  EXPECT_THAT(second, ElementsAre("two", "other four"));
}

TEST(Log, AStandardErrorLineIsWrittenAsItIsWhateverSinkIsInstalled) {
  ScopedSink ignored([](Level, std::string_view, std::string_view) {});
  ::testing::internal::CaptureStderr();
  to_standard_error("dovra: dropped a page command request that carried a wrong bridge key");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "dovra: dropped a page command request that carried a wrong bridge key\n");
}

}  // namespace
}  // namespace dovra::log
