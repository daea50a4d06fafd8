/*
 * Makes a temporary folder tree and points a program's home and XDG variables into it. create
 * makes the folders listed in kFolders, apply_to writes the same list into an Environment, and the
 * destructor deletes the tree, so the object must outlive the program that uses it.
 */
#include "bench/startup/scratch_home.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace dovra::bench {

namespace {

struct Folder {
  const char* variable;
  const char* path;  // below the scratch root
};

constexpr Folder kFolders[] = {
    {"HOME", "home"},
    {"XDG_CONFIG_HOME", "home/.config"},
    {"XDG_DATA_HOME", "home/.local/share"},
    {"XDG_STATE_HOME", "home/.local/state"},
    {"XDG_CACHE_HOME", "home/.cache"},
    {"XDG_RUNTIME_DIR", "runtime"},
};

}  // namespace

Result<ScratchHome> ScratchHome::create() {
  std::string pattern = (std::filesystem::temp_directory_path() / "dovra-bench-XXXXXX").string();
  // Replaces the six X's in place, so pattern holds the real path afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) {
    return make_error(std::string("cannot make a temporary folder: ") + std::strerror(errno));
  }
  // Owns the folder from here on, so an early error return below also removes it.
  ScratchHome home{std::filesystem::path(pattern)};
  std::error_code error;
  for (const auto& folder : kFolders) {
    std::filesystem::create_directories(home.root_ / folder.path, error);
    if (error) return make_error("cannot make " + (home.root_ / folder.path).string());
  }
  // A runtime folder belongs to its user alone.
  std::filesystem::permissions(home.root_ / "runtime", std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, error);
  if (error) return make_error("cannot restrict " + (home.root_ / "runtime").string());
  return home;
}

// Empties the source explicitly, since its destructor takes an empty path to mean there is nothing
// to delete.
ScratchHome::ScratchHome(ScratchHome&& other) noexcept : root_(std::exchange(other.root_, {})) {}

ScratchHome::~ScratchHome() {
  if (root_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

void ScratchHome::apply_to(Environment& environment) const {
  for (const auto& folder : kFolders)
    environment.set(folder.variable, (root_ / folder.path).string());
}

}  // namespace dovra::bench
