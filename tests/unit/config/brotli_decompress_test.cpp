/*
 * Compresses samples with the Brotli encoder and checks that decompression gives back the same
 * bytes, and gives nothing for a damaged stream or a wrong expected length.
 */
#include "config/brotli_decompress.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace dovra::config {
namespace {

std::vector<std::uint8_t> compress(const std::string& text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  // Goes in as the buffer's capacity and comes back as the number of bytes written, to which the
  // buffer is then cut.
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(
      BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
      reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

TEST(BrotliDecompress, RestoresContent) {
  std::string text(5000, '\0');
  // Walks through the byte values 0 to 250, so zero bytes and non-ASCII bytes are covered as well.
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 7 % 251);
  for (const std::string& content : {std::string(), std::string("<p>hello</p>"), text}) {
    EXPECT_EQ(brotli_decompress(compress(content), content.size()), content);
  }
}

TEST(BrotliDecompress, RefusesDamagedStreamsAndWrongLengths) {
  const std::string content = "body { margin: 0; } body { margin: 0; } body { margin: 0; }";
  const auto compressed = compress(content);

  // The length is an exact requirement and not a limit: one byte too few or too many is refused.
  EXPECT_EQ(brotli_decompress(compressed, content.size() - 1), std::nullopt);
  EXPECT_EQ(brotli_decompress(compressed, content.size() + 1), std::nullopt);

  auto truncated = compressed;
  truncated.pop_back();
  EXPECT_EQ(brotli_decompress(truncated, content.size()), std::nullopt);

  const std::vector<std::uint8_t> garbage = {0xff, 0xff, 0xff, 0xff, 0x00, 0x12};
  EXPECT_EQ(brotli_decompress(garbage, content.size()), std::nullopt);
  // Even empty content compresses to at least one byte, so no input at all isn't a valid stream.
  EXPECT_EQ(brotli_decompress({}, 0), std::nullopt);
}

}  // namespace
}  // namespace dovra::config
