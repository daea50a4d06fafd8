/*
 * Checks which environment settings a machine with or without a GPU gets, that applying them
 * respects values already set, and that a GPU is recognised by the entries of a device folder.
 */
#include "platform/gtk/engine_environment.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/gtk/render_node.hpp"

namespace dovra::platform::gtk {
namespace {

TEST(EngineEnvironment, OnlyAMachineWithoutAGpuTurnsGlOff) {
  EXPECT_TRUE(engine_environment(true).empty());
  const auto settings = engine_environment(false);
  ASSERT_EQ(settings.size(), 2U);
  EXPECT_STREQ(settings[0].name, "GDK_GL");
  EXPECT_STREQ(settings[0].value, "disable");
  EXPECT_STREQ(settings[1].name, "WEBKIT_DISABLE_DMABUF_RENDERER");
  EXPECT_STREQ(settings[1].value, "1");
}

TEST(EngineEnvironment, TheUsersOwnValueWins) {
  ::setenv("DOVRA_TEST_SET_BY_USER", "theirs", 1);
  ::unsetenv("DOVRA_TEST_UNSET");
  // One name is set beforehand and the other is not, so a single call shows both outcomes:
  // "theirs" stays and the unset name becomes "ours".
  apply_engine_environment({{.name = "DOVRA_TEST_SET_BY_USER", .value = "ours"},
                            {.name = "DOVRA_TEST_UNSET", .value = "ours"}});
  EXPECT_STREQ(::getenv("DOVRA_TEST_SET_BY_USER"), "theirs");
  EXPECT_STREQ(::getenv("DOVRA_TEST_UNSET"), "ours");
  ::unsetenv("DOVRA_TEST_SET_BY_USER");
  ::unsetenv("DOVRA_TEST_UNSET");
}

TEST(RenderNode, OnlyARenderNodeCountsAsAGpu) {
  const auto folder =
      std::filesystem::temp_directory_path() / ("dovra-render-node-" + std::to_string(::getpid()));
  // A folder left by an earlier process with the same id would break the check for a missing one.
  std::filesystem::remove_all(folder);
  EXPECT_FALSE(has_render_node(folder)) << "no folder at all";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "card0").put('\n');  // a display controller alone draws nothing
  EXPECT_FALSE(has_render_node(folder));
  // The earlier card0 stays, so the render node has to be found beside it.
  std::ofstream(folder / "renderD128").put('\n');
  EXPECT_TRUE(has_render_node(folder));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace dovra::platform::gtk
