// application/x-www-form-urlencoded parsing.

#include "support/text/utf8.hpp"
#include "support/url/url.hpp"

namespace dovra::url {
namespace {

std::string decode_form_text(std::string_view bytes) {
  std::string text(bytes);
  // Plus signs turn into spaces before percent-decoding, so an encoded plus survives: "a+b%2Bc"
  // becomes "a b+c".
  for (char& c : text) {
    if (c == '+') c = ' ';
  }
  return text::to_valid_utf8(percent_decode(text));
}

}  // namespace

std::vector<std::pair<std::string, std::string>> parse_urlencoded(std::string_view input) {
  std::vector<std::pair<std::string, std::string>> output;
  while (!input.empty()) {
    const std::size_t amp = input.find('&');
    const std::string_view sequence = input.substr(0, amp);
    // Without a further '&' the whole rest goes, which ends the loop; npos + 1 would wrap to 0 and
    // remove nothing.
    input.remove_prefix(amp == std::string_view::npos ? input.size() : amp + 1);
    if (sequence.empty()) continue;
    const std::size_t equals = sequence.find('=');
    const std::string_view name = sequence.substr(0, equals);
    // The first '=' splits: "a=b=c" gives "a" and "b=c".
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view() : sequence.substr(equals + 1);
    output.emplace_back(decode_form_text(name), decode_form_text(value));
  }
  return output;
}

}  // namespace dovra::url
