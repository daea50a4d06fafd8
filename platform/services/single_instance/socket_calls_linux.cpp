/*
 * Linux forms of the socket calls, which set close-on-exec and non-blocking mode in the same call
 * that makes the descriptor, so a program started from another thread in between cannot inherit
 * it.
 */
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

#include "platform/services/single_instance/socket_calls.hpp"

namespace dovra::platform::single_instance {

fs::UniqueFd unix_stream_socket(bool non_blocking) {
  return fs::UniqueFd(
      ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (non_blocking ? SOCK_NONBLOCK : 0), 0));
}

fs::UniqueFd accept_connection(int listening_socket) {
  return fs::UniqueFd(::accept4(listening_socket, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
}

std::optional<uid_t> peer_user(int socket) {
  ucred credentials{};
  socklen_t length = sizeof(credentials);
  // The kernel recorded these credentials when the connection was set up.
  if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
    return std::nullopt;
  }
  return credentials.uid;
}

ssize_t send_without_signal(int socket, const void* data, std::size_t size) {
  return ::send(socket, data, size, MSG_NOSIGNAL);
}

WakeSignal WakeSignal::make() {
  WakeSignal signal;
  signal.handle_ = fs::UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  return signal;
}

// The counter is not read back, so the handle stays readable and each later poll on it returns at
// once.
void WakeSignal::raise() const {
  const std::uint64_t one = 1;
  (void)!::write(handle_.get(), &one, sizeof(one));
}

}  // namespace dovra::platform::single_instance
