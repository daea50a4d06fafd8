#pragma once

#include <chrono>

namespace dovra::window {

// How long a page load of the service may wait for its answer before the window shows the
// connection page instead: 30 s, compiled into each shell program with its app URL. Only a
// test build of the shell shortens it.
std::chrono::seconds service_answer_timeout();

}  // namespace dovra::window
