// The single-instance message reader: any bytes a peer sends. A message that decodes is
// within the bounds and holds only UTF-8; pieces that are not UTF-8 are counted, never lost
// silently, and a message with none encodes back to the very bytes it came from.
#include <algorithm>

#include "fuzz/property.hpp"
#include "platform/services/single_instance/message.hpp"
#include "support/text/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  using namespace dovra::platform::single_instance;
  const auto bytes = dovra::fuzz::as_text(data, size);
  const auto message = decode_message(bytes);
  if (!message) return 0;
  DOVRA_FUZZ_CHECK(bytes.size() <= kMaxMessageBytes, "a message stays within the size bound");
  DOVRA_FUZZ_CHECK(message->arguments.size() + message->skipped_arguments <= kMaxArguments,
                   "the argument count is bounded");
  DOVRA_FUZZ_CHECK(dovra::text::is_valid_utf8(message->working_directory),
                   "the directory is UTF-8");
  for (const auto& argument : message->arguments) {
    DOVRA_FUZZ_CHECK(dovra::text::is_valid_utf8(argument), "every argument is UTF-8");
  }
  const std::size_t separator = bytes.find(std::string_view("\0\0", 2));
  const auto pieces =
      static_cast<std::size_t>(std::count(bytes.begin() + separator + 2, bytes.end(), '\0')) + 1;
  DOVRA_FUZZ_CHECK(message->arguments.size() + message->skipped_arguments == pieces,
                   "every argument is either delivered or counted as skipped");
  if (message->skipped_arguments == 0 && !message->skipped_directory) {
    const auto encoded = encode_message(message->working_directory, message->arguments);
    DOVRA_FUZZ_CHECK(encoded == bytes, "a decoded message encodes to the same bytes");
  }
  return 0;
}
