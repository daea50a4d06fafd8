/*
 * Hands the archive to the update helper and reports how it ended. The archive goes into a memory
 * file, the helper runs with that file as standard input, and a failed run becomes an error built
 * from its error output or exit status.
 */
#include "src/updates/install/helper_client.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "src/updates/install/helper_run.hpp"

namespace dovra::updates {

std::string first_line(std::string text) {
  auto end = text.find('\n');
  if (end != std::string::npos) text.resize(end);
  return text;
}

Result<fs::UniqueFd> archive_input(std::span<const std::uint8_t> bytes) {
  fs::UniqueFd file = memory_file("dovra-update-archive");
  auto failed = [] {
    return make_error(std::string("cannot hand the archive over: ") + std::strerror(errno));
  };
  if (!file) return failed();
  // Each pass drops the bytes already taken, so a short write resumes where it stopped; an
  // interrupted one is repeated with the same span.
  while (!bytes.empty()) {
    ssize_t written = write(file.get(), bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return failed();
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  // The helper reads from the shared file offset, which the writes left at the end.
  if (lseek(file.get(), 0, SEEK_SET) != 0) return failed();
  return file;
}

std::vector<std::string> helper_arguments(const HelperCall& call) {
  return {call.helper.string(), "install", call.version, call.program, call.signature};
}

std::string helper_failure(const HelperCall& call, const process::ProgramOutcome& outcome) {
  auto text = first_line(outcome.error_output);
  // The exit status is reported only when the first line of the error output is empty.
  if (!text.empty()) return text;
  return "the update helper " + call.helper.string() + " stopped without installing (status " +
         std::to_string(outcome.exit_code) + ")";
}

Result<void> run_helper(const HelperCall& call, std::span<const std::uint8_t> archive) {
  auto input = archive_input(archive);
  if (!input) return input.error();
  auto outcome = process::run_program(helper_arguments(call), {.input_fd = input->get()});
  if (!outcome) return outcome.error();
  if (outcome->succeeded()) return {};
  return make_error(helper_failure(call, *outcome));
}

}  // namespace dovra::updates
