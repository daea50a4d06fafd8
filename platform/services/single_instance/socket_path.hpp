#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/folders/user_folders.hpp"

namespace dovra::platform::single_instance {

// "/tmp/" + the identifier with "." and "-" turned into "_" + "_si.sock": the macOS
// socket path, and the Linux one when there is no runtime folder.
std::string tmp_socket_path(std::string_view bundle_identifier);

// $XDG_RUNTIME_DIR/<id>_si.sock when that variable names an existing folder by an absolute
// path (a per-user folder nobody else can enter), else the /tmp path.
std::filesystem::path socket_path(const EnvironmentLookup& env, std::string_view bundle_identifier);

// The lock file that serialises taking over the socket path: the socket path + ".lock".
std::filesystem::path lock_path(const std::filesystem::path& socket);

}  // namespace dovra::platform::single_instance
