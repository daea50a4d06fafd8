/*
 * Finds the processes below a root by reading parent ids from /proc, and ends a list of processes
 * in steps of rising force. The list has to be taken while the root is alive, because orphans get
 * a new parent. Once this process has made itself the adopter of orphans, it can also reap them
 * while waiting.
 */
#include "tests/harness/process_tree.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "tests/harness/text_file.hpp"

namespace dovra::harness {

namespace {

// The whole text must be a number: "123" passes, while "12a" and an empty text give nothing. This
// picks the process folders out of /proc.
std::optional<pid_t> number(std::string_view text) {
  pid_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The parent in /proc/<pid>/stat: "pid (name) state ppid ...", where the name may hold
// spaces and parentheses, so the fields are counted from the last ')'.
std::optional<pid_t> parent_of(pid_t pid) {
  // For "42 (a) b) S 7 ..." the last ')' leaves " S 7 ...", which gives the state S and the parent
  // 7.
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const auto name_end = stat.rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(name_end + 1));
  std::string state;
  pid_t parent = -1;
  if (!(fields >> state >> parent)) return std::nullopt;
  return parent;
}

bool has_ended(pid_t pid) {
  // This also reaps an ended child. Without that it would stay as a zombie whose id still exists,
  // and the kill check below would take it for alive.
  const pid_t reaped = ::waitpid(pid, nullptr, WNOHANG);
  if (reaped == pid) return true;
  if (reaped == 0) return false;
  // Not a child of ours (yet): it is alive while the id exists.
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Returns the processes that were still there when the time was up.
std::vector<pid_t> wait_for_end(std::vector<pid_t> pids, std::chrono::milliseconds grace) {
  const auto deadline = std::chrono::steady_clock::now() + grace;
  for (;;) {
    // Processes that have ended drop out in each round, so they are not asked about or signalled
    // again.
    std::erase_if(pids, has_ended);
    if (pids.empty() || std::chrono::steady_clock::now() >= deadline) return pids;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void send(const std::vector<pid_t>& pids, int signal) {
  for (const pid_t pid : pids) ::kill(pid, signal);
}

}  // namespace

std::vector<pid_t> descendants_of(pid_t root) {
  std::multimap<pid_t, pid_t> children;
  std::error_code error;
  // With the error code, a /proc that cannot be opened gives an empty list instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const auto pid = number(entry.path().filename().string());
    if (!pid) continue;
    // A process can vanish between the listing and the read of its stat; without a readable parent
    // it is skipped.
    if (const auto parent = parent_of(*pid)) children.emplace(*parent, *pid);
  }

  std::vector<pid_t> found;
  std::vector<pid_t> to_visit{root};
  // Walks down from the root with a stack. With parent pairs 1-2, 1-3 and 2-4, root 1 yields 2, 3
  // and 4.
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

void end_processes(std::vector<pid_t> pids, std::chrono::milliseconds grace) {
  if (pids.empty()) return;
  // Each wait returns the survivors, so a signal goes to those still there. The three waits can
  // take up to three times the grace period.
  pids = wait_for_end(std::move(pids), grace);
  send(pids, SIGTERM);
  pids = wait_for_end(std::move(pids), grace);
  send(pids, SIGKILL);
  wait_for_end(std::move(pids), grace);
}

Result<void> adopt_orphaned_descendants() {
  // The setting applies to descendants orphaned from now on, so it has to be made before their
  // parent ends.
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
    return make_error(std::string("cannot adopt orphaned descendants: ") + std::strerror(errno));
  }
  return {};
}

}  // namespace dovra::harness
