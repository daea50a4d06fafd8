#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace dovra::platform {

// Placeholders in a built-in page that each response replaces by a fresh nonce.
inline constexpr std::string_view kStyleNoncePlaceholder = "__SHELL_STYLE_NONCE__";
inline constexpr std::string_view kScriptNoncePlaceholder = "__SHELL_SCRIPT_NONCE__";

struct CompletedPage {
  std::string page;    // the page text with a fresh nonce in every placeholder
  std::string policy;  // the Content-Security-Policy header value
};

using NonceSource = std::function<Result<std::uint64_t>()>;

// Completes the page policy for one response: script-src admits 'self' and the script
// digests, and each placeholder's nonce is admitted by script-src or style-src.
Result<CompletedPage> complete_policy(std::string_view policy,
                                      std::span<const std::string> script_digests,
                                      std::string_view page, const NonceSource& next_nonce);

// Eight bytes from the operating system's random source.
Result<std::uint64_t> random_nonce();

}  // namespace dovra::platform
