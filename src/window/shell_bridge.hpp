#pragma once

#include <string>
#include <string_view>

namespace dovra::window {

// Defines the frozen shell object in every top-level page and, on pages of the service,
// the cookie that tells the service's server it talks to the shell.
inline constexpr std::string_view kShellBridgeTemplate =
    "((shell) => {\n"
    "  Object.defineProperty(window, \"__DOVRA_DESKTOP__\", {\n"
    "    value: Object.freeze(shell),\n"
    "  });\n"
    "  if (location.origin !== shell.origin) return;\n"
    "  const secure = location.protocol === \"https:\" ? \"; Secure\" : \"\";\n"
    "  document.cookie = `dovra_shell=${shell.platform}; Path=/; Max-Age=31536000; "
    "SameSite=Lax${secure}`;\n"
    "})(__DOVRA_SHELL__);\n";

inline constexpr std::string_view kShellObjectPlaceholder = "__DOVRA_SHELL__";

// {"origin":...,"platform":...,"version":...}, compact, keys in that order.
std::string shell_object_json(std::string_view origin, std::string_view platform,
                              std::string_view version);

// The template with every placeholder replaced by the shell object's JSON text.
std::string shell_bridge_script(std::string_view shell_object_json);

}  // namespace dovra::window
