#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// The tables that the build generates into the program (tools/ writes them); only the
// built-in configuration reads them.
namespace dovra::config::embedded {

struct CompressedAsset {
  std::string_view path;  // absolute key, "/splash.js"
  std::span<const std::uint8_t> brotli;
  std::size_t served_size;  // length once decompressed
};

struct RawImage {
  std::uint32_t width;
  std::uint32_t height;
  std::span<const std::uint8_t> rgba;  // rows top to bottom, not premultiplied
};

// From the shell's pages.
std::span<const CompressedAsset> assets();
// Policy sources ("'sha256-...'") of the served scripts among the pages.
std::span<const std::string_view> script_digests();

// From the 32x32 bundle icon.
RawImage window_icon();

// From the build settings.
std::string_view version_text();
std::string_view updater_pubkey();
std::string_view updater_extra_ca_pem();

}  // namespace dovra::config::embedded
