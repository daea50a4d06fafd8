#pragma once

#include <chrono>

namespace dovra::updates {

// The update cycle's delays, compiled into each shell program with its app URL: 10 s before
// the first check and 6 h between checks. Only a test build of the shell shortens them.
std::chrono::seconds update_first_delay();
std::chrono::seconds update_interval();

}  // namespace dovra::updates
