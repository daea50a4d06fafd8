#pragma once

#include <chrono>
#include <string>

#include "support/fs/unique_fd.hpp"
#include "support/result.hpp"

namespace dovra::harness {

using dovra::fs::UniqueFd;

// Both ends close on exec; a child gets one only when it is handed over as its descriptor 3.
struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
};

Result<Pipe> make_pipe();

// Reads one line, without its end, from a descriptor; an error at end of file or after the
// timeout.
Result<std::string> read_line(int descriptor, std::chrono::milliseconds timeout);

}  // namespace dovra::harness
