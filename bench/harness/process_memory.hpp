#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace dovra::bench {

// From /proc/<pid>/smaps_rollup, in KiB.
struct MemoryFigures {
  // Proportional set size: pages shared with other processes count in part. This is what the
  // targets are about; it drops when unrelated processes share the same library pages.
  std::uint64_t pss_kib = 0;
  // Pss_Anon + Pss_Shmem: what the processes wrote themselves (heaps, stacks, the buffers
  // they share with each other), without library pages, so unrelated processes on the machine
  // do not change it.
  std::uint64_t anonymous_kib = 0;
};

struct ProcessMemory {
  pid_t pid = -1;
  std::string program;  // the file name the process was started as
  MemoryFigures figures;
};

// The memory of `root` and of each of its descendants. A descendant that ends while it is
// read is left out; `root` itself must be readable.
Result<std::vector<ProcessMemory>> tree_memory(pid_t root);

Result<MemoryFigures> parse_smaps_rollup(const std::string& text);

}  // namespace dovra::bench
