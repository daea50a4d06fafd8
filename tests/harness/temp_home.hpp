#pragma once

#include <filesystem>
#include <string>

#include "support/result.hpp"
#include "tests/harness/environment.hpp"

namespace dovra::harness {

// A throw-away home folder with the XDG folders inside it, removed with everything in it when
// the handle goes away: a program started in it has no website data, log or state of an
// earlier run. It looks like a real user's home: Downloads exists.
class TempHome {
 public:
  // The folder is made in the temporary folder, its name starting with `prefix`.
  static Result<TempHome> create(const std::string& prefix = "dovra-e2e");

  TempHome(TempHome&& other) noexcept;
  TempHome& operator=(TempHome&&) = delete;
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;
  ~TempHome();

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path home() const { return root_ / "home"; }
  std::filesystem::path config() const { return home() / ".config"; }
  std::filesystem::path data() const { return home() / ".local/share"; }
  std::filesystem::path state() const { return home() / ".local/state"; }
  std::filesystem::path cache() const { return home() / ".cache"; }
  std::filesystem::path runtime() const { return root_ / "runtime"; }
  std::filesystem::path downloads() const { return home() / "Downloads"; }
  // Programs put here come first on the PATH of what is started in this home.
  std::filesystem::path bin() const { return root_ / "bin"; }
  // Files of whoever starts programs here: captured output, records of stand-ins.
  std::filesystem::path work() const { return root_ / "work"; }

  // HOME and the XDG folders pointed here, bin() first on PATH.
  void apply_to(Environment& environment) const;

 private:
  explicit TempHome(std::filesystem::path root) : root_(std::move(root)) {}

  std::filesystem::path root_;
};

}  // namespace dovra::harness
