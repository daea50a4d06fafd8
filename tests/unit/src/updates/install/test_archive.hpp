#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace dovra::updates::testing {

// One entry of an archive built for a test; anything a hostile publisher could write.
struct TestEntry {
  enum class Kind { file, folder, symlink, hardlink, fifo, device };
  Kind kind = Kind::file;
  std::string path;
  std::string content;  // file data, or the target of a link
  mode_t mode = 0644;
  std::time_t mtime = 1'600'000'000;
  std::size_t zero_bytes = 0;  // file data of this many zeros instead of `content`
};

TestEntry file(std::string path, std::string content, mode_t mode = 0644);
TestEntry folder(std::string path, mode_t mode = 0755);
TestEntry symlink(std::string path, std::string target);
TestEntry hardlink(std::string path, std::string target);

using Bytes = std::vector<std::uint8_t>;

// A pax tar archive of the entries, gzip-compressed unless `compress` is false.
Bytes make_archive(const std::vector<TestEntry>& entries, bool compress = true);

// The bytes gzip-compressed as they are.
Bytes gzip(const Bytes& bytes);

}  // namespace dovra::updates::testing
