/*
 * Builds the list of places for the socket on Linux, trying the runtime folder first and the state
 * folder second. The two are judged independently, and each adds exactly one entry, either a path
 * in sockets or a reason in passed_over.
 */
#include "platform/services/single_instance/socket_path.hpp"

namespace dovra::platform::single_instance {

SocketPlace choose_socket_place(const EnvironmentLookup& env, std::string_view bundle_identifier,
                                uid_t user) {
  SocketPlace place;
  const std::string name = std::string(bundle_identifier) + "_si.sock";
  const auto offer = [&](const std::filesystem::path& folder) {
    if (fits_socket_address(folder / name)) {
      place.sockets.push_back(folder / name);
    } else {
      place.passed_over.push_back((folder / name).string() + " is too long for a socket");
    }
  };

  const auto runtime = env("XDG_RUNTIME_DIR");
  // An empty variable counts the same as an unset one.
  if (!runtime || runtime->empty()) {
    place.passed_over.emplace_back("XDG_RUNTIME_DIR is not set");
  } else if (auto usable = check_runtime_folder(*runtime, user); !usable) {
    place.passed_over.push_back("runtime folder " + usable.error().message);
  } else {
    offer(*runtime);
  }

  const auto state = xdg_state_home(env);
  if (!state) {
    place.passed_over.emplace_back("no state folder");
  } else if (auto folder = private_folder(*state / bundle_identifier, user); !folder) {
    place.passed_over.push_back("state folder " + folder.error().message);
  } else {
    // The folder offered is the one private_folder gave back, so the length check sees the path
    // without symlinks, which may be longer than the one asked for.
    offer(*folder);
  }
  return place;
}

}  // namespace dovra::platform::single_instance
