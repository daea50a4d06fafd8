#include "platform/settings_file/settings_writer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "tests/harness/text_file.hpp"
#include "tests/unit/config_file_test.hpp"

namespace dovra::platform::settings {
namespace {

using harness::read_file;

class Writer : public unit_test::ConfigFileTest {
 protected:
  Writer() : ConfigFileTest("settings.json") {}
};

TEST_F(Writer, FlushWaitsUntilTheLatestBytesAreInPlace) {
  SettingsWriter writer;
  writer.flush();  // nothing queued: returns at once
  writer.write(file_, "1");
  writer.write(file_, "2");
  writer.write(folder_ / "other.json", "x");
  writer.flush();
  EXPECT_EQ(read_file(file_), "2");
  EXPECT_EQ(read_file(folder_ / "other.json"), "x");
}

TEST_F(Writer, TheEndOfTheWriterWritesWhatIsStillQueued) {
  {
    SettingsWriter writer;
    writer.write(file_, "last");
  }
  EXPECT_EQ(read_file(file_), "last");
}

// The writer thread is held inside the failure report of one file while the caller queues
// five writes of another, which then cannot be written either: they were coalesced into one
// attempt, and it ran on the writer's thread, not the caller's.
TEST_F(Writer, WritesThatWaitAreCoalescedAndRunOffTheCallersThread) {
  std::filesystem::create_directories(folder_);
  std::ofstream(folder_ / "blocked") << "a file where a folder should be";
  const auto held_file = folder_ / "blocked" / "held.json";
  const auto blocked_file = folder_ / "blocked" / "settings.json";

  std::promise<void> holding;
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<int> attempts = 0;
  std::atomic<bool> on_caller_thread = false;
  const auto caller = std::this_thread::get_id();

  SettingsWriter writer;
  writer.write(held_file, "held", [&](const Error&) {
    holding.set_value();
    released.wait();
  });
  holding.get_future().wait();
  for (int i = 0; i < 5; ++i) {
    writer.write(blocked_file, std::to_string(i), [&](const Error& error) {
      EXPECT_FALSE(error.message.empty());
      if (std::this_thread::get_id() == caller) on_caller_thread = true;
      ++attempts;
    });
  }
  release.set_value();
  writer.flush();
  EXPECT_EQ(attempts, 1);
  EXPECT_FALSE(on_caller_thread);
}

}  // namespace
}  // namespace dovra::platform::settings
