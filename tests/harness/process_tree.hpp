#pragma once

#include <sys/types.h>

#include <chrono>
#include <vector>

#include "support/result.hpp"

namespace dovra::harness {

// Every process below `root` (children, their children, ...), from /proc; not `root` itself.
std::vector<pid_t> descendants_of(pid_t root);

// Waits for the processes to end by themselves within the grace period, then sends SIGTERM
// to those left, then SIGKILL, each with the same grace.
void end_processes(std::vector<pid_t> pids, std::chrono::milliseconds grace);

// Makes this process adopt the orphans of its descendants, so the web-engine processes of a
// stopped program can be waited for and reaped here.
Result<void> adopt_orphaned_descendants();

}  // namespace dovra::harness
