#include "src/window/shell_bridge.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace dovra::window {
namespace {

TEST(ShellBridge, TemplateIsTheEightLineScript) {
  EXPECT_EQ(kShellBridgeTemplate.size(), 346u);
  EXPECT_EQ(std::count(kShellBridgeTemplate.begin(), kShellBridgeTemplate.end(), '\n'), 8);
  EXPECT_TRUE(kShellBridgeTemplate.ends_with("})(__DOVRA_SHELL__);\n"));
}

TEST(ShellBridge, ShellObjectIsCompactWithKeysInOrder) {
  EXPECT_EQ(shell_object_json("https://svc.example", "macos", "0.1.1"),
            R"({"origin":"https://svc.example","platform":"macos","version":"0.1.1"})");
}

TEST(ShellBridge, ScriptCarriesTheShellObjectInPlaceOfThePlaceholder) {
  const auto json = shell_object_json("http://localhost:47613", "linux", "0.1.1");
  const auto script = shell_bridge_script(json);
  EXPECT_EQ(script.find("__DOVRA_SHELL__"), std::string::npos);
  EXPECT_TRUE(script.ends_with("})(" + json + ");\n"));
  EXPECT_EQ(script.size(), kShellBridgeTemplate.size() - 15 + json.size());
  EXPECT_NE(script.find("Object.defineProperty(window, \"__DOVRA_DESKTOP__\""), std::string::npos);
}

TEST(ShellBridge, OriginTextIsEscapedAsJson) {
  // A quote in the text must not end the script's string.
  EXPECT_EQ(shell_object_json("a\"b", "linux", "1"),
            R"({"origin":"a\"b","platform":"linux","version":"1"})");
}

}  // namespace
}  // namespace dovra::window
