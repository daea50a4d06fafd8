#include "platform/services/single_instance/socket_path.hpp"

#include <system_error>

namespace dovra::platform::single_instance {

std::string tmp_socket_path(std::string_view bundle_identifier) {
  std::string name(bundle_identifier);
  for (char& c : name) {
    if (c == '.' || c == '-') c = '_';
  }
  return "/tmp/" + name + "_si.sock";
}

std::filesystem::path socket_path(const EnvironmentLookup& env,
                                  std::string_view bundle_identifier) {
  if (auto runtime = env("XDG_RUNTIME_DIR"); runtime && !runtime->empty()) {
    const std::filesystem::path folder(*runtime);
    std::error_code error;
    if (folder.is_absolute() && std::filesystem::is_directory(folder, error)) {
      return folder / (std::string(bundle_identifier) + "_si.sock");
    }
  }
  return tmp_socket_path(bundle_identifier);
}

std::filesystem::path lock_path(const std::filesystem::path& socket) {
  return std::filesystem::path(socket.string() + ".lock");
}

}  // namespace dovra::platform::single_instance
