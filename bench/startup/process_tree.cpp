/*
 * Finds the descendants of a process and their memory by reading /proc. descendants_of builds a
 * parent-to-children map in one pass and walks it from the root; tree_memory then parses
 * smaps_rollup for the root and each process found. Processes may end during the reading, so
 * unreadable entries are skipped, except the root's.
 */
#include "bench/startup/process_tree.hpp"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>

namespace dovra::bench {

namespace {

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::optional<pid_t> number(std::string_view text) {
  pid_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a number: "1234" passes, "self" and "12a" do not. This picks the
  // process folders out of /proc.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The parent in /proc/<pid>/stat: "pid (name) state ppid ...", where the name may hold
// spaces and parentheses, so the fields are counted from the last ')'.
std::optional<pid_t> parent_of(pid_t pid) {
  const auto stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return std::nullopt;
  // In "57 (a) b) S 12" the last ')' leaves " S 12", so the state is S and the parent 12.
  const auto name_end = stat->rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  std::istringstream fields(stat->substr(name_end + 1));
  std::string state;
  pid_t parent = -1;
  if (!(fields >> state >> parent)) return std::nullopt;
  return parent;
}

std::string program_of(pid_t pid) {
  const auto command_line = read_file("/proc/" + std::to_string(pid) + "/cmdline");
  if (!command_line || command_line->empty()) return "?";
  const std::string first(command_line->c_str());  // arguments are separated by NULs
  return std::filesystem::path(first).filename().string();
}

}  // namespace

std::vector<pid_t> descendants_of(pid_t root) {
  std::multimap<pid_t, pid_t> children;
  std::error_code error;
  // If /proc cannot be opened, the loop has no entries and the result is empty.
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const auto pid = number(entry.path().filename().string());
    if (!pid) continue;
    if (const auto parent = parent_of(*pid)) children.emplace(*parent, *pid);
  }

  std::vector<pid_t> found;
  // The root itself is not part of the result. With 10 the parent of 11 and 12, and 12 the parent
  // of 13, the walk from 10 finds 11, 12 and 13.
  std::vector<pid_t> to_visit{root};
  while (!to_visit.empty()) {
    const pid_t parent = to_visit.back();
    to_visit.pop_back();
    const auto [first, last] = children.equal_range(parent);
    for (auto it = first; it != last; ++it) {
      found.push_back(it->second);
      to_visit.push_back(it->second);
    }
  }
  return found;
}

Result<MemoryFigures> parse_smaps_rollup(const std::string& text) {
  MemoryFigures figures;
  bool has_pss = false;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string name;
    std::uint64_t kib = 0;
    std::string unit;
    // Skips lines that are not "name number kB", such as the address range at the top.
    if (!(fields >> name >> kib >> unit) || unit != "kB") continue;
    if (name == "Pss:") {
      figures.pss_kib = kib;
      has_pss = true;
    } else if (name == "Pss_Anon:" || name == "Pss_Shmem:") {
      // Adds up two lines: 3000 kB of Pss_Anon and 500 kB of Pss_Shmem give 3500.
      figures.anonymous_kib += kib;
    }
  }
  if (!has_pss) return make_error("no Pss line");
  return figures;
}

Result<std::vector<ProcessMemory>> tree_memory(pid_t root) {
  // The root goes first and, as its failure ends the call, is also first in the result; the
  // figures code relies on this to tell the main process from the rest.
  std::vector<pid_t> pids{root};
  for (const pid_t pid : descendants_of(root)) pids.push_back(pid);

  std::vector<ProcessMemory> memory;
  for (const pid_t pid : pids) {
    // A process that ends meanwhile leaves an empty file or none.
    const auto rollup = read_file("/proc/" + std::to_string(pid) + "/smaps_rollup");
    // A missing file is parsed as empty text, so it fails for want of a Pss line like an empty
    // one.
    auto figures = parse_smaps_rollup(rollup.value_or(""));
    if (figures) {
      memory.push_back({.pid = pid, .program = program_of(pid), .figures = *figures});
    } else if (pid == root) {
      return make_error("cannot read the memory of process " + std::to_string(pid));
    }
  }
  return memory;
}

}  // namespace dovra::bench
