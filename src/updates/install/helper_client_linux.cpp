// The privileged step on Linux: polkit's pkexec, and memfd for the archive.
#include <sys/mman.h>

#include <cstdlib>

#include "src/updates/install/helper_client.hpp"
#include "src/updates/install/helper_run.hpp"
#include "src/updates/install/replace_check.hpp"

namespace dovra::updates {
namespace {

Error privileged_failure(const std::string& why) {
  return make_error(std::string(kPrivilegedFailure) + ": " + why);
}

}  // namespace

fs::UniqueFd memory_file(const char* name) { return fs::UniqueFd(memfd_create(name, MFD_CLOEXEC)); }

std::string_view privilege_program() { return "pkexec"; }

Result<void> run_helper_privileged(const HelperCall& call, std::span<const std::uint8_t> archive) {
  const char* path = std::getenv("PATH");
  const auto pkexec = find_program_on_path(privilege_program(), path ? path : "");
  if (!pkexec) {
    return privileged_failure(
        "pkexec is not installed (not found on PATH), so no administrator can authorise it");
  }
  auto input = archive_input(archive);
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
