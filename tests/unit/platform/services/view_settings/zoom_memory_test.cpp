#include "platform/services/view_settings/zoom_memory.hpp"

#include <gtest/gtest.h>

#include "platform/services/view_settings/zoom_steps.hpp"
#include "tests/unit/config_file_test.hpp"

namespace dovra::platform::view_settings {
namespace {

class ZoomMemoryTest : public unit_test::ConfigFileTest {
 protected:
  ZoomMemoryTest() : ConfigFileTest(kViewSettingsFileName) {}

  // A memory as one run of the shell has it; the run's writes are on disk when it ends.
  std::shared_ptr<settings::SettingsWriter> writer_ = std::make_shared<settings::SettingsWriter>();
  ZoomMemory next_run() {
    writer_->flush();
    return ZoomMemory(file_, writer_);
  }
};

TEST_F(ZoomMemoryTest, TheMainWindowKeepsItsLevelAcrossRunsAndOtherWindowsStartAtIt) {
  auto first = next_run();
  EXPECT_EQ(first.starting_zoom(), kDefaultZoom);
  first.zoom_changed("main", 1.5);
  first.zoom_changed("main", 1.25);
  // A child window's change is its own.
  first.zoom_changed("child-1", 2.0);
  // The level counts in this run at once, for every window opened next.
  EXPECT_EQ(first.starting_zoom(), 1.25);

  EXPECT_EQ(next_run().starting_zoom(), 1.25);
}

TEST_F(ZoomMemoryTest, ABrokenFileStartsAtTheDefaultAndIsReplacedByTheNextChange) {
  write(R"({"main_window_zoom": 99})");
  auto memory = next_run();
  EXPECT_EQ(memory.starting_zoom(), kDefaultZoom);
  memory.zoom_changed("main", 0.9);
  EXPECT_EQ(next_run().starting_zoom(), 0.9);
}

TEST_F(ZoomMemoryTest, WithoutAFileTheLevelLastsForTheRun) {
  ZoomMemory memory(std::nullopt, writer_);
  memory.zoom_changed("main", 1.1);
  EXPECT_EQ(memory.starting_zoom(), 1.1);
  writer_->flush();
  EXPECT_FALSE(std::filesystem::exists(folder_));
}

}  // namespace
}  // namespace dovra::platform::view_settings
