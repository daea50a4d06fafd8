/*
 * Checks the script that tells a web page it runs inside the desktop shell: the fixed template,
 * the JSON object describing the shell, and the two joined. shell_object_json makes the object,
 * and shell_bridge_script puts it where the template has its placeholder. Sizes are compared as
 * well as text, so a stray character shows up.
 */
#include "src/window/shell_bridge.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace dovra::window {
namespace {

TEST(ShellBridge, TemplateIsTheEightLineScript) {
  const std::vector<std::string> expected = {
      "((shell) => {",
      "  Object.defineProperty(window, \"__DOVRA_DESKTOP__\", {",
      "    value: Object.freeze(shell),",
      "  });",
      "  if (location.origin !== shell.origin) return;",
      "  const secure = location.protocol === \"https:\" ? \"; Secure\" : \"\";",
      "  document.cookie = `dovra_shell=${shell.platform}; Path=/; Max-Age=31536000; "
      "SameSite=Lax${secure}`;",
      "})(__DOVRA_SHELL__);",
  };
  std::vector<std::string> lines;
  std::string_view rest = kShellBridgeTemplate;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    // Without this stop, npos + 1 would wrap to 0, nothing would be removed and the loop would not
    // end.
    ASSERT_NE(end, std::string_view::npos) << "the last line has no line break";
    lines.emplace_back(rest.substr(0, end));
    rest.remove_prefix(end + 1);
  }
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(lines[i], expected[i]) << "line " << i + 1;
  }
  // That is 338 characters of text plus 8 line breaks.
  EXPECT_EQ(kShellBridgeTemplate.size(), 346u);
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
  // The placeholder has 15 characters and this JSON 72, so the script has 346 - 15 + 72 = 403.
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
