// The deep-link handler: a notification payload, and the same bytes as one link. A link the
// handler accepts always names a page of the service, never another site.
#include "fuzz/property.hpp"
#include "src/deep_link/deep_link.hpp"

namespace {

void check_target(const dovra::url::Url& link, const dovra::url::Url& app_url) {
  const auto target = dovra::deep_link::deep_link_target(link, app_url);
  if (!target) return;
  DOVRA_FUZZ_CHECK(target->origin().same_origin(app_url.origin()),
                   "an accepted link stays on the service");
  DOVRA_FUZZ_CHECK(link.scheme() == "dovra", "only dovra: links are accepted");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  using namespace dovra;
  static const auto app_url = url::parse("https://svc.example/app").value();
  const auto input = fuzz::as_text(data, size);
  if (const auto links = deep_link::parse_deep_link_payload(input)) {
    for (const auto& link : *links) check_target(link, app_url);
  }
  if (const auto link = url::parse(input)) check_target(*link, app_url);
  return 0;
}
