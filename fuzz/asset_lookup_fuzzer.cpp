// The asset-path lookup. The input's first line is the request path; the other lines are the
// keys of the asset table. A lookup that succeeds always names a key in the table, and with
// "/index.html" in the table every path finds one.
#include <set>
#include <string>

#include "fuzz/property.hpp"
#include "platform/pages/asset_lookup.hpp"
#include "support/text/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  using namespace dovra;
  const auto input = fuzz::as_text(data, size);
  const auto end_of_path = input.find('\n');
  const auto path = input.substr(0, end_of_path);
  std::set<std::string, std::less<>> table;
  if (end_of_path != std::string_view::npos) {
    auto rest = input.substr(end_of_path + 1);
    while (!rest.empty()) {
      const auto end = rest.find('\n');
      table.emplace(rest.substr(0, end));
      rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }
  }
  const auto key = platform::resolve_asset_key(
      path, [&](std::string_view candidate) { return table.contains(candidate); });
  if (key) DOVRA_FUZZ_CHECK(table.contains(*key), "the lookup yields a key of the table");
  if (table.contains("/index.html")) DOVRA_FUZZ_CHECK(key.ok(), "the index is the last resort");
  // A plain path (UTF-8, nothing escaped) names its own asset before any fallback.
  if (path.size() > 1 && path.starts_with('/') && !path.ends_with('/') &&
      path.find('%') == std::string_view::npos && text::to_valid_utf8(path) == path &&
      table.contains(path)) {
    DOVRA_FUZZ_CHECK(key && *key == path, "an exact key wins");
  }
  return 0;
}
