/*
 * Parses a date-time in one forward pass, without backtracking. A cursor over the text hands out
 * fixed-width numbers and literal characters, and parse asks for them in the order the format lays
 * down. The first failure travels back as an error through the two macros, so a DateTime is
 * returned only when every part has passed and the whole text has been consumed.
 */
#include "support/rfc3339/rfc3339.hpp"

#include <optional>
#include <string>

namespace dovra::rfc3339 {
namespace {

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must already be within 1 to 12, since it indexes the table directly.
int days_in_month(int year, int month) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Exactly `count` digits as a number, checked against [low, high].
  Result<int> number(std::size_t count, int low, int high, std::string_view name) {
    // The cursor stops on the offending character, so fail reports its offset. A range error comes
    // after the digits are consumed and names the value instead.
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (at_end() || text_[offset_] < '0' || text_[offset_] > '9') {
        return fail("expected " + std::to_string(count) + " digits of the " + std::string(name));
      }
      value = value * 10 + (text_[offset_++] - '0');
    }
    if (value < low || value > high) {
      return make_error("invalid RFC 3339 date-time: the " + std::string(name) + " " +
                        std::to_string(value) + " is out of range");
    }
    return value;
  }

  Result<void> literal(char expected, std::string_view name) {
    if (at_end() || text_[offset_] != expected) return fail("expected " + std::string(name));
    ++offset_;
    return {};
  }

  std::optional<int> next_digit() {
    if (at_end() || text_[offset_] < '0' || text_[offset_] > '9') return std::nullopt;
    return text_[offset_++] - '0';
  }

  bool accept(char c) {
    if (at_end() || text_[offset_] != c) return false;
    ++offset_;
    return true;
  }
  // Consumes at most one character, because the second accept runs only if the first did not
  // match.
  bool accept_either(char a, char b) { return accept(a) || accept(b); }
  bool at_end() const { return offset_ >= text_.size(); }

  Error fail(const std::string& what) const {
    return make_error("invalid RFC 3339 date-time: " + what + " at offset " +
                      std::to_string(offset_));
  }

 private:
  std::string_view text_;
  std::size_t offset_ = 0;
};

// Evaluates the expression once and returns its error from the enclosing function, so it fits only
// functions whose result can be built from an Error.
#define DOVRA_TRY_ASSIGN(target, expression) \
  do {                                       \
    auto value_ = (expression);              \
    if (!value_) return value_.error();      \
    target = *value_;                        \
  } while (false)

#define DOVRA_TRY(expression)           \
  do {                                  \
    auto value_ = (expression);         \
    if (!value_) return value_.error(); \
  } while (false)

}  // namespace

Result<DateTime> parse(std::string_view text) {
  Reader in(text);
  DateTime out;
  DOVRA_TRY_ASSIGN(out.year, in.number(4, 0, 9999, "year"));
  DOVRA_TRY(in.literal('-', "'-' after the year"));
  DOVRA_TRY_ASSIGN(out.month, in.number(2, 1, 12, "month"));
  DOVRA_TRY(in.literal('-', "'-' after the month"));
  // The limit depends on the year and month read above: 2024-02-29 passes, 2023-02-29 is out of
  // range.
  DOVRA_TRY_ASSIGN(out.day, in.number(2, 1, days_in_month(out.year, out.month), "day"));
  if (!in.accept_either('T', 't')) return in.fail("expected 'T' between date and time");
  DOVRA_TRY_ASSIGN(out.hour, in.number(2, 0, 23, "hour"));
  DOVRA_TRY(in.literal(':', "':' after the hour"));
  DOVRA_TRY_ASSIGN(out.minute, in.number(2, 0, 59, "minute"));
  DOVRA_TRY(in.literal(':', "':' after the minute"));
  DOVRA_TRY_ASSIGN(out.second, in.number(2, 0, 60, "second"));
  if (in.accept('.')) {
    std::size_t digits = 0;
    while (const auto digit = in.next_digit()) {
      // Digits beyond nanoseconds are read and dropped.
      if (digits < 9) out.nanosecond = out.nanosecond * 10 + static_cast<std::uint32_t>(*digit);
      ++digits;
    }
    if (digits == 0) return in.fail("expected digits after '.'");
    // Scales a short fraction up to nanoseconds: ".5" reads 5, then eight multiplications give
    // 500000000. With nine or more digits the loop does not run.
    for (auto i = digits; i < 9; ++i) out.nanosecond *= 10;
  }
  if (!in.accept_either('Z', 'z')) {
    int sign = 0;
    if (in.accept('+')) {
      sign = 1;
    } else if (in.accept('-')) {
      sign = -1;
    } else {
      return in.fail("expected 'Z' or a '+hh:mm' / '-hh:mm' offset");
    }
    int hours = 0;
    int minutes = 0;
    DOVRA_TRY_ASSIGN(hours, in.number(2, 0, 23, "offset hour"));
    DOVRA_TRY(in.literal(':', "':' in the offset"));
    DOVRA_TRY_ASSIGN(minutes, in.number(2, 0, 59, "offset minute"));
    // The sign covers hours and minutes together: "-01:30" gives -90.
    out.offset_minutes = sign * (hours * 60 + minutes);
  }
  if (!in.at_end()) return in.fail("unexpected text after the date-time");
  return out;
}

}  // namespace dovra::rfc3339
