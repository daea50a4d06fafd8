// A log record from any text: always exactly one line, with nothing in it that could end the
// line early, move a terminal's cursor or reorder what a reader sees.
#include "fuzz/property.hpp"
#include "platform/services/log_line.hpp"
#include "support/text/utf8.hpp"

namespace {

bool is_hidden_control(char32_t c) {
  return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x061c || c == 0x200e || c == 0x200f ||
         (c >= 0x2028 && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  using namespace dovra;
  const auto input = fuzz::as_text(data, size);
  const std::string line = platform::format_log_line({}, platform::LogLevel::warn, input, input);
  DOVRA_FUZZ_CHECK(!line.empty() && line.back() == '\n', "a record ends its line");
  const std::string_view body(line.data(), line.size() - 1);
  DOVRA_FUZZ_CHECK(text::is_valid_utf8(body), "a record is UTF-8 text");
  for (const char32_t c : text::decode_utf8(body)) {
    DOVRA_FUZZ_CHECK(!is_hidden_control(c), "no control character inside a record");
  }
  return 0;
}
