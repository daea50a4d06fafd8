#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace dovra::updates {

// One call of the update helper's install.
struct HelperCall {
  std::filesystem::path helper;  // the helper in the application folder
  std::string version;           // the offer's version
  std::string program;           // the running program's name in the application folder
  std::string signature;         // the offer's signature text
};

// The start of every failure of the privileged step.
inline constexpr std::string_view kPrivilegedFailure = "Failed to move the new app into place";

// Runs the helper as the user. The archive reaches it on standard input from an in-memory
// file, never through the disk. A failure carries the helper's own first line.
Result<void> run_helper(const HelperCall& call, std::span<const std::uint8_t> archive);

// The system's own parts (helper_client_<system>.cpp):

// The program that asks an administrator to authorise the privileged replace (pkexec).
std::string_view privilege_program();

// Runs the helper through the privilege program, found on PATH, which shows the system's
// authentication dialog; this waits for it, so it runs on the update thread. A failure reads
// "Failed to move the new app into place: " and why (cancelled, not authorised or no agent,
// the program missing, or the helper's own first line).
Result<void> run_helper_privileged(const HelperCall& call, std::span<const std::uint8_t> archive);

}  // namespace dovra::updates
