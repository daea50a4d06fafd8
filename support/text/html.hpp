#pragma once

#include <string>
#include <string_view>

namespace dovra::text {

// Text made safe inside an HTML element or a quoted attribute value.
std::string escape_html(std::string_view text);

}  // namespace dovra::text
