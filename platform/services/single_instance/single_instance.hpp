#pragma once

// One running shell per user. A launch first tries to hand its message to a running shell
// over a Unix socket; when none answers it takes the socket path over and listens.

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "platform/services/single_instance/message.hpp"
#include "platform/services/single_instance/socket_calls.hpp"
#include "support/fs/unique_fd.hpp"

namespace dovra::platform::single_instance {

using dovra::fs::UniqueFd;

// Runs on the listener's thread, once for every valid message; it must not wait long, as
// every other connection waits for it.
using MessageHandler = std::function<void(Message message)>;

struct Settings {
  std::filesystem::path socket;
  // The only user whose socket file and whose peers are trusted.
  uid_t user_id = ::geteuid();
  // How long one connection may take to deliver its whole message. Connections are served
  // side by side, so a silent peer only ever holds up itself.
  std::chrono::milliseconds read_time_limit{2000};
  // Connections served at once; one more is closed at once instead of waiting.
  std::size_t max_waiting_clients = 256;
};

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
};

// The running shell's side: serves hand-overs on a thread of its own until stopped.
class Listener {
 public:
  Listener(Settings settings, UniqueFd socket, WakeSignal wake, FileIdentity identity,
           MessageHandler handler);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Ends the thread and removes the socket file if it is still the one this listener bound.
  // Waits for a handler call in progress, so the handler must not wait on the caller.
  void stop();
  const std::filesystem::path& socket_path() const { return settings_.socket; }

 private:
  struct Client;
  void serve();
  void accept_clients(std::vector<Client>& clients);
  // False once the client is done with: its message was handled, or it failed.
  bool read_from(Client& client);

  Settings settings_;
  UniqueFd socket_;
  WakeSignal wake_;
  FileIdentity identity_;
  MessageHandler handler_;
  std::once_flag stopped_;
  std::thread thread_;
};

// Another shell of this user runs and has been given the message: this launch ends (0).
struct HandedOver {};
// Neither handing over nor listening was possible or safe; the shell runs on its own.
struct Unprotected {
  std::string reason;
};
using Launch = std::variant<HandedOver, std::unique_ptr<Listener>, Unprotected>;

// Hands the message over when a shell of this user listens at the settings' socket; false
// when none does (nothing is removed or bound).
bool hand_over_if_running(const Settings& settings, std::string_view message);

// Hands the message over when a shell of this user listens at any place after the first (it
// started before the first was usable); false when none does.
bool hand_over_at_later_places(const std::vector<std::filesystem::path>& sockets, uid_t user,
                               std::string_view message);

// Hands the message to the running shell or becomes it. Taking the path over (check, remove
// a stale file, bind) happens under a lock file, so of launches started together exactly one
// listens. A socket file that is not a socket or belongs to another user is never connected
// to or removed.
Launch hand_over_or_listen(const Settings& settings, std::string_view message,
                           MessageHandler on_message);

}  // namespace dovra::platform::single_instance
