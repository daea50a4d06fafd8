/*
 * Reads the memory of a process and its descendants from /proc. tree_memory lists the process ids
 * once, root first, passes each one's smaps_rollup text to parse_smaps_rollup and adds the
 * program's name. The processes are read one after the other, so the result is not a snapshot of a
 * single instant.
 */
#include "bench/harness/process_memory.hpp"

#include <filesystem>
#include <sstream>

#include "tests/harness/process_tree.hpp"
#include "tests/harness/text_file.hpp"

namespace dovra::bench {

namespace {

std::string program_of(pid_t pid) {
  const std::string command_line = harness::read_file("/proc/" + std::to_string(pid) + "/cmdline");
  if (command_line.empty()) return "?";
  const std::string first(command_line.c_str());  // arguments are separated by NULs
  return std::filesystem::path(first).filename().string();
}

}  // namespace

Result<MemoryFigures> parse_smaps_rollup(const std::string& text) {
  MemoryFigures figures;
  bool has_pss = false;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string name;
    std::uint64_t kib = 0;
    std::string unit;
    // Skips what is not "name number kB", such as the address-range line at the top, whose second
    // field is no number.
    if (!(fields >> name >> kib >> unit) || unit != "kB") continue;
    if (name == "Pss:") {
      figures.pss_kib = kib;
      has_pss = true;
    } else if (name == "Pss_Anon:" || name == "Pss_Shmem:") {
      // Adds up two lines in either order: 300 kB of Pss_Anon and 20 kB of Pss_Shmem give 320.
      figures.anonymous_kib += kib;
    }
  }
  // Empty text ends here too, which is how tree_memory notices a process that has gone.
  if (!has_pss) return make_error("no Pss line");
  return figures;
}

Result<std::vector<ProcessMemory>> tree_memory(pid_t root) {
  std::vector<pid_t> pids{root};
  for (const pid_t pid : harness::descendants_of(root)) pids.push_back(pid);

  std::vector<ProcessMemory> memory;
  for (const pid_t pid : pids) {
    // A process that ends meanwhile leaves an empty file or none.
    auto figures =
        parse_smaps_rollup(harness::read_file("/proc/" + std::to_string(pid) + "/smaps_rollup"));
    if (figures) {
      memory.push_back({.pid = pid, .program = program_of(pid), .figures = *figures});
    } else if (pid == root) {
      return make_error("cannot read the memory of process " + std::to_string(pid));
    }
  }
  return memory;
}

}  // namespace dovra::bench
