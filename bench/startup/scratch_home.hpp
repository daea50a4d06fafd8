#pragma once

#include <filesystem>

#include "bench/startup/child_process.hpp"
#include "support/result.hpp"

namespace dovra::bench {

// A fresh home folder with its XDG folders, removed with everything in it when it goes: a
// launched program starts with no website data, no log, no state of an earlier run.
class ScratchHome {
 public:
  static Result<ScratchHome> create();

  ScratchHome(ScratchHome&& other) noexcept;
  ScratchHome& operator=(ScratchHome&&) = delete;
  ScratchHome(const ScratchHome&) = delete;
  ScratchHome& operator=(const ScratchHome&) = delete;
  ~ScratchHome();

  // HOME and XDG_{CONFIG,DATA,STATE,CACHE}_HOME, XDG_RUNTIME_DIR.
  void apply_to(Environment& environment) const;

 private:
  explicit ScratchHome(std::filesystem::path root) : root_(std::move(root)) {}
  std::filesystem::path root_;
};

}  // namespace dovra::bench
