// urlinfo: reads {"input": ..., "base": ... | null} lines on stdin and prints
// each parsed URL's components as one JSON line, or {"failure": true}.

#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "support/url/url.hpp"

namespace {

using nlohmann::json;

// Malformed JSON, a field of the wrong type and a URL that fails to parse all give nullopt, so the
// caller can't tell them apart.
std::optional<dovra::url::Url> parse_line(const std::string& line) {
  // With exceptions off, a syntax error yields a discarded value, which is no object and so fails
  // the next check.
  const json request = json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (!request.is_object()) return std::nullopt;
  const auto input = request.find("input");
  if (input == request.end() || !input->is_string()) return std::nullopt;

  std::optional<dovra::url::Url> base;
  if (const auto base_field = request.find("base");
      base_field != request.end() && !base_field->is_null()) {
    if (!base_field->is_string()) return std::nullopt;
    auto parsed_base = dovra::url::parse(base_field->get_ref<const std::string&>());
    if (!parsed_base) return std::nullopt;
    base = std::move(*parsed_base);
  }
  // The base lives in a local of this function, so the pointer stays valid for the whole parse; a
  // missing or null base passes a null pointer.
  auto parsed = dovra::url::parse(input->get_ref<const std::string&>(), base ? &*base : nullptr);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

json describe(const dovra::url::Url& url) {
  return json{
      {"href", url.href()},
      {"protocol", url.protocol()},
      {"username", url.username()},
      {"password", url.password()},
      {"host", url.host()},
      {"hostname", url.hostname()},
      {"port", url.port()},
      {"pathname", url.pathname()},
      {"search", url.search()},
      {"hash", url.hash()},
      {"origin", url.origin().serialize()},
  };
}

}  // namespace

int main() {
  std::string line;
  // An empty line also gets its failure answer, which keeps output lines matched to input lines.
  while (std::getline(std::cin, line)) {
    const std::optional<dovra::url::Url> url = parse_line(line);
    const json answer = url ? describe(*url) : json{{"failure", true}};
    // Indent -1 keeps the answer on one line, and invalid UTF-8 is replaced where the default
    // would throw.
    std::cout << answer.dump(-1, ' ', false, json::error_handler_t::replace) << '\n';
  }
  return 0;
}
