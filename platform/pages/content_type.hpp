#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dovra::platform {

// The type recognised from the content's leading bytes: a specific type for a known
// signature, "text/plain" for other text, nothing for unrecognised binary content.
std::optional<std::string_view> sniff_content_type(std::string_view content);

// The type that an asset key's file extension stands for, if it is one we know.
std::optional<std::string_view> content_type_for_extension(std::string_view key);

// The Content-Type of a built-in asset: SVG by its key, otherwise by its content, and by the
// key's extension when the content says no more than "some text" or nothing at all.
std::string content_type_for(std::string_view key, std::string_view content);

}  // namespace dovra::platform
