/*
 * Builds a uniquely named folder tree and deletes it when the owning handle dies. create() makes
 * all the folders up front; apply_to() only writes their paths into an Environment. An empty root_
 * marks a handle that owns nothing, which is how a move hands on the duty to delete.
 */
#include "tests/harness/temp_home.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

namespace dovra::harness {

Result<TempHome> TempHome::create(const std::string& prefix) {
  // mkdtemp replaces the six X's in place, so the pattern has to be a writable string.
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    return make_error(std::string("cannot make a temporary folder: ") + std::strerror(errno));
  }
  // Owned from here on: an error return below destroys `home`, which removes the half-made tree.
  TempHome home{std::filesystem::path(pattern)};
  std::error_code error;
  for (const auto& folder : {home.config(), home.data(), home.state(), home.cache(), home.runtime(),
                             home.downloads(), home.bin(), home.work()}) {
    std::filesystem::create_directories(folder, error);
    if (error) return make_error("cannot make " + folder.string() + ": " + error.message());
  }
  // A runtime folder belongs to its user alone.
  std::filesystem::permissions(home.runtime(), std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, error);
  if (error) return make_error("cannot restrict " + home.runtime().string());
  return home;
}

// Empties the source explicitly, so its destructor deletes nothing.
TempHome::TempHome(TempHome&& other) noexcept : root_(std::exchange(other.root_, {})) {}

TempHome::~TempHome() {
  if (root_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

void TempHome::apply_to(Environment& environment) const {
  environment.set("HOME", home().string());
  environment.set("XDG_CONFIG_HOME", config().string());
  environment.set("XDG_DATA_HOME", data().string());
  environment.set("XDG_STATE_HOME", state().string());
  environment.set("XDG_CACHE_HOME", cache().string());
  environment.set("XDG_RUNTIME_DIR", runtime().string());
  const std::string path = environment.get("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  environment.set("PATH", bin().string() + ":" + path);
}

}  // namespace dovra::harness
