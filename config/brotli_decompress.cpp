#include "config/brotli_decompress.hpp"

#include <brotli/decode.h>

namespace dovra::config {

std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> compressed,
                                             std::size_t size) {
  // One spare byte exposes a stream that holds more than the expected content.
  std::string content(size + 1, '\0');
  std::size_t decoded_size = content.size();
  const auto result = BrotliDecoderDecompress(compressed.size(), compressed.data(), &decoded_size,
                                              reinterpret_cast<std::uint8_t*>(content.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != size) return std::nullopt;
  content.resize(size);
  return content;
}

}  // namespace dovra::config
