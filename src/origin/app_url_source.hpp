#pragma once

#include <string_view>

namespace dovra::origin {

// The app URL text given when the shell was built.
std::string_view app_url_source();

}  // namespace dovra::origin
