// The window-state file reader: any file on disk. Whatever it reads, written again, reads
// back equal and is written the same way.
#include "fuzz/property.hpp"
#include "platform/services/window_state/state_file_format.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  using namespace dovra::platform::window_state;
  const auto states = decode_state_file(dovra::fuzz::as_text(data, size));
  if (!states) return 0;
  const auto written = encode_state_file(*states);
  const auto read_back = decode_state_file(written);
  DOVRA_FUZZ_CHECK(read_back.has_value(), "a written file reads");
  DOVRA_FUZZ_CHECK(*read_back == *states, "a written file reads back equal");
  DOVRA_FUZZ_CHECK(encode_state_file(*read_back) == written, "writing is stable");
  return 0;
}
