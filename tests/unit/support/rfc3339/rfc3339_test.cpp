/*
 * Checks the RFC 3339 parser by reading accepted texts part by part and by refusing near misses,
 * which must share one message prefix.
 */
#include "support/rfc3339/rfc3339.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dovra::rfc3339 {
namespace {

TEST(Rfc3339, ReadsEveryPart) {
  // One text covers several edges: a lowercase t, a leap day, a leap second, and twelve fraction
  // digits, of which the first nine are kept. The offset -01:30 becomes -(60 + 30) = -90 minutes.
  const auto parsed = parse("2024-02-29t23:59:60.123456789123-01:30");
  ASSERT_TRUE(parsed.ok()) << parsed.error().message;
  EXPECT_EQ(parsed->year, 2024);
  EXPECT_EQ(parsed->month, 2);
  EXPECT_EQ(parsed->day, 29);
  EXPECT_EQ(parsed->second, 60);
  EXPECT_EQ(parsed->nanosecond, 123456789u);
  EXPECT_EQ(parsed->offset_minutes, -90);
  EXPECT_EQ(parse("2025-03-01T08:00:00.5Z")->nanosecond, 500000000u);
  EXPECT_TRUE(parse("2025-03-01T08:00:00z").ok());
}

TEST(Rfc3339, RejectsOtherForms) {
  for (const std::string text :
       {"", "2025-03-01", "2025-03-01T08:00:00", "2025-03-01 08:00:00Z", "2025-3-01T08:00:00Z",
        "2025-13-01T08:00:00Z", "2025-02-29T08:00:00Z", "1900-02-29T00:00:00Z",
        "2025-04-31T00:00:00Z", "2025-03-01T24:00:00Z", "2025-03-01T08:60:00Z",
        "2025-03-01T08:00:61Z", "2025-03-01T08:00:00.Z", "2025-03-01T08:00:00+0100",
        "2025-03-01T08:00:00+24:00", "2025-03-01T08:00:00Z ", "+2025-03-01T08:00:00Z"}) {
    const auto parsed = parse(text);
    ASSERT_FALSE(parsed.ok()) << text;
    EXPECT_TRUE(parsed.error().message.starts_with("invalid RFC 3339 date-time: "))
        << parsed.error().message;
  }
  // 2000 is a leap year because 400 divides it; 1900 above is not, as 100 divides it and 400 does
  // not.
  EXPECT_TRUE(parse("2000-02-29T00:00:00Z").ok());
}

}  // namespace
}  // namespace dovra::rfc3339
