#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

// A broken property is a finding like a crash: say which one, and stop so the fuzzer keeps
// the input.
#define DOVRA_FUZZ_CHECK(condition, what)                                   \
  do {                                                                      \
    if (!(condition)) {                                                     \
      std::fprintf(stderr, "property broken: %s (%s)\n", what, #condition); \
      std::abort();                                                         \
    }                                                                       \
  } while (false)

namespace dovra::fuzz {

inline std::string_view as_text(const unsigned char* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace dovra::fuzz
