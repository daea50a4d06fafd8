// Content-type sniffing. The first line is an asset key, the rest its content. Every asset
// gets a type from a closed list; only the leading bytes count; SVG keys are always SVG.
#include <set>
#include <string>

#include "fuzz/property.hpp"
#include "platform/pages/content_type.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  using namespace dovra;
  static const std::set<std::string_view> known = {
      "text/html",        "text/javascript", "text/css",         "application/json",
      "image/svg+xml",    "image/png",       "image/x-icon",     "text/plain",
      "application/wasm", "image/jpeg",      "image/gif",        "image/bmp",
      "application/pdf",  "application/zip", "application/gzip", "font/woff",
      "font/woff2",       "image/webp",      "text/xml",         "application/octet-stream"};
  const auto input = fuzz::as_text(data, size);
  const auto end_of_key = input.find('\n');
  const auto key = input.substr(0, end_of_key);
  const auto content =
      end_of_key == std::string_view::npos ? std::string_view{} : input.substr(end_of_key + 1);

  const auto sniffed = platform::sniff_content_type(content);
  if (sniffed) DOVRA_FUZZ_CHECK(known.contains(*sniffed), "sniffing names a known type");
  // Bytes past the sniffing window change nothing.
  std::string longer(content);
  longer.append(2048, '\0');
  const auto sniffed_longer = platform::sniff_content_type(longer);
  if (content.size() >= 1445) {
    DOVRA_FUZZ_CHECK(sniffed == sniffed_longer, "only the leading bytes count");
  }
  const auto type = platform::content_type_for(key, content);
  DOVRA_FUZZ_CHECK(known.contains(type), "every asset gets a known type");
  if (key.ends_with(".svg")) DOVRA_FUZZ_CHECK(type == "image/svg+xml", "SVG by its key");
  if (const auto by_extension = platform::content_type_for_extension(key)) {
    DOVRA_FUZZ_CHECK(known.contains(*by_extension), "extensions name known types");
  }
  return 0;
}
