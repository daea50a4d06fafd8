#pragma once

#include <string>

#include "support/result.hpp"
#include "tests/e2e/harness/process.hpp"

namespace dovra::e2e {

// An Xvfb server on a display number it picks itself; stopped by its process id.
class VirtualDisplay {
 public:
  static constexpr int kWidth = 1600;
  static constexpr int kHeight = 1000;

  static Result<VirtualDisplay> start();

  const std::string& name() const { return name_; }  // ":N", the value of DISPLAY

 private:
  VirtualDisplay(ChildProcess server, std::string name)
      : server_(std::move(server)), name_(std::move(name)) {}

  ChildProcess server_;
  std::string name_;
};

}  // namespace dovra::e2e
