#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace dovra::harness {

// The environment a child process gets: a copy of this process's, changed where needed.
class Environment {
 public:
  static Environment inherited();

  void set(const std::string& name, std::string value) { variables_[name] = std::move(value); }
  void unset(const std::string& name) { variables_.erase(name); }
  std::optional<std::string> get(const std::string& name) const;

  std::vector<std::string> entries() const;  // NAME=value

 private:
  std::map<std::string, std::string> variables_;
};

}  // namespace dovra::harness
