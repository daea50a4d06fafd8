#pragma once

#include <string_view>

namespace dovra::http {

// The standard reason phrase of an HTTP status code ("Not Found"), or "<unknown status code>".
std::string_view reason_phrase(long status);

}  // namespace dovra::http
