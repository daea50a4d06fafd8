#include "src/updates/helper_client.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "support/process/run_program.hpp"

namespace dovra::updates {
namespace {

std::string first_line(std::string text) {
  auto end = text.find('\n');
  if (end != std::string::npos) text.resize(end);
  return text;
}

Result<void> write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0)
      return make_error(std::string("cannot hand the archive over: ") + std::strerror(errno));
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace

Result<void> unpack_in_helper(const std::filesystem::path& helper,
                              std::span<const std::uint8_t> archive,
                              const std::filesystem::path& destination,
                              const archive::ExtractLimits& limits) {
  int input = memfd_create("dovra-update-archive", MFD_CLOEXEC);
  if (input < 0)
    return make_error(std::string("cannot hand the archive over: ") + std::strerror(errno));
  auto written = write_all(input, archive);
  if (written && lseek(input, 0, SEEK_SET) != 0) {
    written = make_error(std::string("cannot hand the archive over: ") + std::strerror(errno));
  }
  if (!written) {
    close(input);
    return written;
  }
  auto outcome =
      process::run_program({helper.string(), "extract", destination.string(),
                            std::to_string(limits.max_entries), std::to_string(limits.max_bytes)},
                           {.input_fd = input});
  close(input);
  if (!outcome) return outcome.error();
  if (outcome->succeeded()) return {};
  auto text = first_line(outcome->error_output);
  if (text.empty()) {
    text = "the update helper " + helper.string() + " stopped without unpacking (status " +
           std::to_string(outcome->exit_code) + ")";
  }
  return make_error(text);
}

Result<void> replace_with_privileges(const std::filesystem::path& helper, const SwapPlan& plan) {
  // pkexec runs our helper program, never a shell: no path can change what is run. Without
  // the desktop's authentication agent it fails at once instead of asking for a password on
  // whatever terminal the shell was started from, where nobody may be looking.
  auto outcome =
      process::run_program({"pkexec", "--disable-internal-agent", helper.string(), "replace",
                            plan.app.string(), plan.fresh.string(), plan.backup.string()},
                           {.search_path = true});
  if (!outcome || !outcome->succeeded()) {
    return make_error("Failed to move the new app into place");
  }
  return {};
}

}  // namespace dovra::updates
