// The URL parser: any input, alone or against a base. Whatever parses serialises to a URL
// that parses back to itself, with the same components.
#include "fuzz/property.hpp"
#include "support/url/url.hpp"

namespace {

const dovra::url::Url& base() {
  static const auto url = dovra::url::parse("https://user:pw@svc.example:8080/a/b/c?q=1#f").value();
  return url;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  using namespace dovra;
  if (size == 0) return 0;
  // The first byte picks whether the rest is parsed against the base.
  const bool relative = (data[0] & 1) != 0;
  const auto input = fuzz::as_text(data + 1, size - 1);
  const auto parsed = url::parse(input, relative ? &base() : nullptr);
  if (!parsed) return 0;

  const auto again = url::parse(parsed->href());
  DOVRA_FUZZ_CHECK(again.ok(), "a serialised URL parses");
  DOVRA_FUZZ_CHECK(again->href() == parsed->href(), "a serialised URL parses back to itself");
  DOVRA_FUZZ_CHECK(
      again->origin().serialize() == parsed->origin().serialize() &&
          (parsed->origin().is_opaque() || again->origin().same_origin(parsed->origin())),
      "a serialised URL keeps its origin");
  DOVRA_FUZZ_CHECK(again->pathname() == parsed->pathname() && again->search() == parsed->search() &&
                       again->hash() == parsed->hash() && again->host() == parsed->host(),
                   "a serialised URL keeps its components");
  const std::string fragment = parsed->fragment() ? "#" + *parsed->fragment() : "";
  DOVRA_FUZZ_CHECK(parsed->serialize(true) + fragment == parsed->href(),
                   "the href is the serialisation without fragment, then the fragment");
  (void)url::parse_urlencoded(input);
  (void)url::percent_decode(input);
  return 0;
}
