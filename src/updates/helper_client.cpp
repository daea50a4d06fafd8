/*
 * Runs the update helper as a child process with the archive on its standard input, either
 * directly or through pkexec. Both routes copy the archive into an in-memory file, build the same
 * helper arguments, wait for the program to end and turn its outcome into success or one error.
 * The pkexec route looks that program up first and puts a common prefix before its failures.
 */
#include "src/updates/helper_client.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "src/updates/replace_check.hpp"
#include "support/fs/unique_fd.hpp"
#include "support/process/run_program.hpp"

namespace dovra::updates {
namespace {

std::string first_line(std::string text) {
  auto end = text.find('\n');
  if (end != std::string::npos) text.resize(end);
  return text;
}

Result<fs::UniqueFd> archive_file(std::span<const std::uint8_t> bytes) {
  fs::UniqueFd file(memfd_create("dovra-update-archive", MFD_CLOEXEC));
  // Reads errno when called, so it must run before anything else can change the value left by the
  // failed call.
  auto failed = [] {
    return make_error(std::string("cannot hand the archive over: ") + std::strerror(errno));
  };
  if (!file) return failed();
  // A write may take fewer bytes than offered: if 4 of 10 are taken, the span shrinks to the last
  // 6 and the loop goes on. An empty archive skips the loop and gives an empty file.
  while (!bytes.empty()) {
    ssize_t written = write(file.get(), bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return failed();
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  // The writes leave the offset at the end, and an inherited descriptor shares it; without the
  // rewind the helper would read end of file at once.
  if (lseek(file.get(), 0, SEEK_SET) != 0) return failed();
  return file;
}

std::vector<std::string> helper_arguments(const HelperCall& call) {
  return {call.helper.string(), "install", call.version, call.program, call.signature};
}

std::string helper_failure(const HelperCall& call, const process::ProgramOutcome& outcome) {
  auto text = first_line(outcome.error_output);
  if (!text.empty()) return text;
  return "the update helper " + call.helper.string() + " stopped without installing (status " +
         std::to_string(outcome.exit_code) + ")";
}

Error privileged_failure(const std::string& why) {
  return make_error(std::string(kPrivilegedFailure) + ": " + why);
}

}  // namespace

Result<void> run_helper(const HelperCall& call, std::span<const std::uint8_t> archive) {
  auto input = archive_file(archive);
  if (!input) return input.error();
  // The descriptor is passed by number, so input must stay alive until the program has ended.
  auto outcome = process::run_program(helper_arguments(call), {.input_fd = input->get()});
  if (!outcome) return outcome.error();
  if (outcome->succeeded()) return {};
  return make_error(helper_failure(call, *outcome));
}

Result<void> run_helper_privileged(const HelperCall& call, std::span<const std::uint8_t> archive) {
  const char* path = std::getenv("PATH");
  // An unset PATH is searched as an empty one, because a string_view cannot be built from a null
  // pointer.
  const auto pkexec = find_program_on_path(kPrivilegeProgram, path ? path : "");
  if (!pkexec) {
    return privileged_failure(
        "pkexec is not installed (not found on PATH), so no administrator can authorise it");
  }
  auto input = archive_file(archive);
  if (!input) return privileged_failure(input.error().message);
  // pkexec runs our helper program, never a shell, and keeps standard input. Without the
  // desktop's authentication agent it fails at once instead of asking for a password on
  // whatever terminal the shell was started from, where nobody may be looking.
  std::vector<std::string> argv{pkexec->string(), "--disable-internal-agent"};
  for (auto& argument : helper_arguments(call)) argv.push_back(std::move(argument));
  auto outcome = process::run_program(argv, {.input_fd = input->get()});
  if (!outcome) return privileged_failure(outcome.error().message);
  if (outcome->succeeded()) return {};
  const auto said = first_line(outcome->error_output);
  // pkexec uses 126 and 127 for its own refusals, so these are sorted out before the status is
  // taken as the helper's.
  switch (outcome->exit_code) {
    case 126:
      return privileged_failure("the administrator authentication was cancelled");
    case 127:
      return privileged_failure(
          "not authorised (no authentication agent answered, or authentication failed)" +
          (said.empty() ? std::string() : ": " + said));
    default:
      return privileged_failure(helper_failure(call, *outcome));
  }
}

}  // namespace dovra::updates
