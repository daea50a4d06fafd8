#pragma once

// The socket calls whose form differs between systems; each system has its
// socket_calls_<system>.cpp.

#include <sys/types.h>

#include <cstddef>
#include <optional>

#include "support/fs/unique_fd.hpp"

namespace dovra::platform::single_instance {

// A Unix stream socket, closed on exec, non-blocking when asked; invalid with errno set.
fs::UniqueFd unix_stream_socket(bool non_blocking);

// The next pending connection, closed on exec and non-blocking; invalid with errno set.
fs::UniqueFd accept_connection(int listening_socket);

// The user of the process at the other end of a connected Unix socket.
std::optional<uid_t> peer_user(int socket);

// send(2) that never raises SIGPIPE when the peer has gone.
ssize_t send_without_signal(int socket, const void* data, std::size_t size);

// A handle that poll(2) sees readable once the signal is raised: the listener's way to stop.
class WakeSignal {
 public:
  // Check the result: false (errno set) when the system had no handle to give.
  static WakeSignal make();
  explicit operator bool() const { return static_cast<bool>(handle_); }
  int poll_handle() const { return handle_.get(); }
  void raise() const;

 private:
  fs::UniqueFd handle_;
};

}  // namespace dovra::platform::single_instance
