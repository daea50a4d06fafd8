/*
 * Copies this process's environment into a sorted map, where a test can change it without touching
 * its own variables, and turns the map back into NAME=value strings for a launch.
 */
#include "tests/harness/environment.hpp"

#include <string_view>

extern char** environ;

namespace dovra::harness {

Environment Environment::inherited() {
  Environment environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const auto equals = text.find('=');
    // An entry without '=' has no name to file it under and is left out.
    if (equals == std::string_view::npos) continue;
    // Split at the first '=', so "A=b=c" becomes the name "A" with the value "b=c".
    environment.variables_[std::string(text.substr(0, equals))] =
        std::string(text.substr(equals + 1));
  }
  return environment;
}

std::optional<std::string> Environment::get(const std::string& name) const {
  const auto found = variables_.find(name);
  if (found == variables_.end()) return std::nullopt;
  return found->second;
}

std::vector<std::string> Environment::entries() const {
  std::vector<std::string> entries;
  entries.reserve(variables_.size());
  for (const auto& [name, value] : variables_) entries.push_back(name + "=" + value);
  return entries;
}

}  // namespace dovra::harness
