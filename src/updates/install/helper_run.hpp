#pragma once

// What running the update helper as the user and through the system's privileged step share.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/updates/install/helper_client.hpp"
#include "support/fs/unique_fd.hpp"
#include "support/process/run_program.hpp"
#include "support/result.hpp"

namespace dovra::updates {

// A new file in memory alone, closed on exec, or an invalid handle with errno set.
fs::UniqueFd memory_file(const char* name);

// The archive in an in-memory file read from its start: the helper's standard input.
Result<fs::UniqueFd> archive_input(std::span<const std::uint8_t> bytes);

// The helper's argument vector, its path first.
std::vector<std::string> helper_arguments(const HelperCall& call);

std::string first_line(std::string text);

// Why the helper did not install: its own first line, or how it ended.
std::string helper_failure(const HelperCall& call, const process::ProgramOutcome& outcome);

}  // namespace dovra::updates
