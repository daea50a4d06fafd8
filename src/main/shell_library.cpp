#include "src/main/shell_library.hpp"

#include <dlfcn.h>

#include <string>

#include "src/updates/install/app_folder.hpp"

namespace dovra::shell {

std::filesystem::path shell_library_path(const std::filesystem::path& program) {
  return program.parent_path() / updates::shell_library_name(program.filename().string());
}

Result<ShellLibrary> load_shell_library(const std::filesystem::path& program) {
  if (program.empty()) return make_error("the running program's file is not known");
  const auto library = shell_library_path(program);
  // Global, as if the program were linked with it: modules the toolkit loads later find the
  // same symbols they would have found then.
  void* handle = ::dlopen(library.c_str(), RTLD_LAZY | RTLD_GLOBAL);
  if (!handle) return make_error(std::string("cannot load the shell: ") + ::dlerror());
  auto* entry = reinterpret_cast<ShellEntry>(::dlsym(handle, kShellEntryName));
  if (!entry) return make_error(library.string() + " has no " + kShellEntryName);
  return ShellLibrary{entry};
}

}  // namespace dovra::shell
