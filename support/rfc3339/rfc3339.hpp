#pragma once

#include <cstdint>
#include <string_view>

#include "support/result.hpp"

namespace dovra::rfc3339 {

// An RFC 3339 date-time (section 5.6), as written: no time-zone conversion.
struct DateTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;  // 60 for a leap second
  std::uint32_t nanosecond = 0;
  int offset_minutes = 0;  // east of UTC; "Z" is 0
};

// "2025-03-01T08:00:00Z", "2025-03-01t08:00:00.5+01:30". Fails with one line naming the part
// that is wrong.
Result<DateTime> parse(std::string_view text);

}  // namespace dovra::rfc3339
