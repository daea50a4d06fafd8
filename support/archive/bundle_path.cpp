#include "support/archive/bundle_path.hpp"

#include <cstddef>
#include <vector>

namespace dovra::archive {
namespace {

// Far deeper than any application bundle, and short of the open-folder limits that
// removing such a tree again would hit.
constexpr std::size_t kMaxDepth = 128;

std::vector<std::string_view> split(std::string_view path) {
  std::vector<std::string_view> steps;
  std::size_t start = 0;
  while (start <= path.size()) {
    auto end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    steps.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return steps;
}

std::string shown(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

Result<std::string> place_in_bundle(std::string_view entry_path) {
  if (entry_path.empty()) return make_error("an entry has no name");
  if (entry_path.front() == '/') return make_error(shown(entry_path) + " is an absolute path");
  auto steps = split(entry_path);
  std::string place;
  std::size_t depth = 0;
  for (std::size_t i = 1; i < steps.size(); ++i) {
    if (steps[i] == "..") return make_error(shown(entry_path) + " steps out with \"..\"");
    if (steps[i].empty() || steps[i] == ".") continue;
    if (++depth > kMaxDepth) return make_error(shown(entry_path) + " is nested too deeply");
    if (!place.empty()) place += '/';
    place += steps[i];
  }
  // The bundle folder's own name may be "." or anything else, but never "..".
  if (steps[0] == "..") return make_error(shown(entry_path) + " steps out with \"..\"");
  return place;
}

Result<void> check_link_target(std::string_view link_place, std::string_view target) {
  auto refused = [&](std::string_view why) {
    return make_error("the link " + shown(link_place) + " -> " + shown(target) + " " +
                      std::string(why));
  };
  if (target.empty()) return refused("has no target");
  if (target.front() == '/') return refused("leads out of the bundle");
  // The folder that holds the link, counted in steps below the bundle folder.
  std::size_t height = 0;
  for (char c : link_place) height += c == '/';
  bool descending = false;
  for (auto step : split(target)) {
    if (step.empty() || step == ".") continue;
    if (step == "..") {
      // ".." after a name could undo a link met on the way down, so it is not followed.
      if (descending) return refused("climbs after descending");
      if (height == 0) return refused("leads out of the bundle");
      --height;
    } else {
      descending = true;
    }
  }
  return {};
}

}  // namespace dovra::archive
