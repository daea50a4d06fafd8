#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/folders/user_folders.hpp"
#include "support/result.hpp"

namespace dovra::platform::single_instance {

// The runtime folder is used only when it is a real folder (not a symlink) of `user`, mode
// exactly 0700, writable, and no other user can replace it or a folder above it.
Result<void> check_runtime_folder(const std::filesystem::path& folder, uid_t user);

// The fallback folder: made (0700) with any missing folders above it, then checked to be a
// real folder of `user` in which no one else can create entries, below folders no other user
// can change. Gives the folder's path without symlinks.
Result<std::filesystem::path> private_folder(const std::filesystem::path& folder, uid_t user);

// The places the socket may be, with why others were passed over.
struct SocketPlace {
  // Where a running shell may listen, in order of preference; a new shell listens at the
  // first. Empty when no place is safe: the shell then runs without a socket.
  std::vector<std::filesystem::path> sockets;
  std::vector<std::string> passed_over;
};

// Whether the path fits in a Unix socket address.
bool fits_socket_address(const std::filesystem::path& socket);

// The system's own choice (socket_path_<system>.cpp). On Linux:
// $XDG_RUNTIME_DIR/<id>_si.sock when that folder passes check_runtime_folder, then
// <state home>/<id>/<id>_si.sock when that folder passes private_folder. A fixed name in a
// shared folder such as /tmp is never used: another user could take it first. Paths that do
// not fit in a socket address are passed over too. Both places are given because a runtime
// folder can appear after a shell started without it (a library of the shell may make it).
SocketPlace choose_socket_place(const EnvironmentLookup& env, std::string_view bundle_identifier,
                                uid_t user);

// The lock file that serialises taking over the socket path: the socket path + ".lock".
std::filesystem::path lock_path(const std::filesystem::path& socket);

}  // namespace dovra::platform::single_instance
