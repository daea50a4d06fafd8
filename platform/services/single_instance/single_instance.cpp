/*
 * Decides whether a launch hands its message to a listening shell or becomes the listener, and
 * runs that listener. A probe classifies the socket path, and only an absent shell leads on to the
 * lock file, a second probe and the bind. The resulting listener has one thread that polls a wake
 * handle, the listening socket and the accepted clients together. It gathers a client's bytes
 * until end of file, then decodes them and calls the handler, so the sender has to close its
 * writing side to complete a message.
 */
#include "platform/services/single_instance/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "platform/services/single_instance/socket_path.hpp"
#include "support/log/log.hpp"
#include "support/log/targets.hpp"
#include "support/result.hpp"

namespace dovra::platform::single_instance {

namespace {

// A running shell that cannot take a connection within this time counts as not answering.
constexpr timeval kConnectTimeLimit{.tv_sec = 5, .tv_usec = 0};

std::string describe(std::string_view what, const std::filesystem::path& path, int error) {
  return std::string(what) + " " + path.string() + ": " + std::strerror(error);
}

// Nothing when the path and its closing NUL do not both fit. Linux has 108 bytes in sun_path, so
// 107 bytes is the longest path that passes.
std::optional<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.size() >= sizeof(address.sun_path)) return std::nullopt;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

// Only absent allows the path to be taken over; untrusted and failed carry a reason and leave the
// file alone. The socket is set for connected only.
struct Probe {
  enum class Kind { connected, absent, untrusted, failed } kind;
  UniqueFd socket;
  std::string reason;
};

// Looks at the path and, when it holds this user's socket, connects to it.
Probe probe(const Settings& settings) {
  // lstat looks at the path itself, so a symlink placed there fails the socket test below instead
  // of being followed.
  struct stat status {};
  if (::lstat(settings.socket.c_str(), &status) != 0) {
    if (errno == ENOENT) return {Probe::Kind::absent};
    return {Probe::Kind::failed, {}, describe("cannot inspect", settings.socket, errno)};
  }
  if (!S_ISSOCK(status.st_mode)) {
    return {Probe::Kind::untrusted, {}, settings.socket.string() + " is not a socket"};
  }
  if (status.st_uid != settings.user_id) {
    return {Probe::Kind::untrusted, {}, settings.socket.string() + " belongs to another user"};
  }
  const auto address = socket_address(settings.socket);
  if (!address) return {Probe::Kind::failed, {}, "socket path too long"};
  UniqueFd socket = unix_stream_socket(/*non_blocking=*/false);
  if (!socket)
    return {
        Probe::Kind::failed, {}, describe("cannot create a socket for", settings.socket, errno)};
  // Bounds the connect when the running shell's queue is full as well as the send.
  (void)::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &kConnectTimeLimit,
                     sizeof(kConnectTimeLimit));
  int connected;
  do {
    connected =
        ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address));
  } while (connected != 0 && errno == EINTR);
  if (connected != 0) {
    // Nobody listens: a file left by a shell that ended without removing it.
    if (errno == ECONNREFUSED || errno == ENOENT) return {Probe::Kind::absent};
    return {Probe::Kind::failed, {}, describe("cannot connect to", settings.socket, errno)};
  }
  // The earlier check was about the file's owner; this one asks the kernel who serves the
  // connection, since the file may have been replaced in between. When the peer's user cannot be
  // read, the empty optional compares unequal and the connection is refused as well.
  if (peer_user(socket.get()) != settings.user_id) {
    return {Probe::Kind::untrusted, {}, settings.socket.string() + " is served by another user"};
  }
  return {Probe::Kind::connected, std::move(socket)};
}

// One send may take only part of the message, so the sent bytes are cut from the front and the
// rest is tried again. The time limit set in probe holds for each send: one that blocks for 5
// seconds without progress fails and ends the loop. Shutting down the writing side gives read_from
// the end of file it decodes on.
void hand_over(UniqueFd socket, std::string_view message) {
  while (!message.empty()) {
    const ssize_t sent = send_without_signal(socket.get(), message.data(), message.size());
    if (sent < 0) {
      if (errno == EINTR) continue;
      break;  // the running shell dropped us; it has been reached all the same
    }
    message.remove_prefix(static_cast<std::size_t>(sent));
  }
  (void)::shutdown(socket.get(), SHUT_WR);
}

// Serialises taking over the socket path between launches of this user.
Result<UniqueFd> take_over_lock(const Settings& settings, bool wait = true) {
  // The lock belongs to the open descriptor, so the caller holds it until the returned value is
  // reset or destroyed. The lock file itself stays on disk: removing it would let two launches
  // lock different files under the same name.
  const auto path = lock_path(settings.socket);
  UniqueFd lock(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock) return make_error(describe("cannot open", path, errno));
  struct stat status {};
  if (::fstat(lock.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_uid != settings.user_id) {
    return make_error(path.string() + " is not this user's lock file");
  }
  while (::flock(lock.get(), wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return make_error(describe("cannot lock", path, errno));
  }
  return lock;
}

// The path alone cannot tell this listener's socket file from one bound there later; the device
// and inode numbers can.
bool same_file(const std::filesystem::path& path, FileIdentity identity) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && status.st_dev == identity.device &&
         status.st_ino == identity.inode;
}

// Call only with the take-over lock held and after a probe under that lock found nobody, because
// the first step removes whatever socket file is at the path. Once bind has made a new file, each
// later failure removes it again before returning.
Launch listen_at(const Settings& settings, MessageHandler on_message) {
  if (::unlink(settings.socket.c_str()) != 0 && errno != ENOENT) {
    return Unprotected{describe("cannot remove", settings.socket, errno)};
  }
  const auto address = socket_address(settings.socket);
  if (!address) return Unprotected{"socket path too long"};
  UniqueFd socket = unix_stream_socket(/*non_blocking=*/true);
  if (!socket) return Unprotected{describe("cannot create a socket for", settings.socket, errno)};
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) {
    return Unprotected{describe("cannot bind", settings.socket, errno)};
  }
  // Peers of other users are dropped anyway; this keeps them from connecting at all.
  (void)::chmod(settings.socket.c_str(), 0600);
  struct stat status {};
  if (::listen(socket.get(), SOMAXCONN) != 0 || ::lstat(settings.socket.c_str(), &status) != 0) {
    // Kept before the unlink, which may overwrite errno.
    const int error = errno;
    (void)::unlink(settings.socket.c_str());
    return Unprotected{describe("cannot listen on", settings.socket, error)};
  }
  WakeSignal wake = WakeSignal::make();
  if (!wake) {
    (void)::unlink(settings.socket.c_str());
    return Unprotected{describe("cannot listen on", settings.socket, errno)};
  }
  // Starting the thread can throw. The destructor of a half-built Listener does not run, so its
  // stop() cannot remove the socket file and it is done in the handler below.
  try {
    return std::make_unique<Listener>(settings, std::move(socket), std::move(wake),
                                      FileIdentity{status.st_dev, status.st_ino},
                                      std::move(on_message));
  } catch (const std::system_error& error) {
    (void)::unlink(settings.socket.c_str());
    return Unprotected{std::string("cannot start the listener thread: ") + error.what()};
  }
}

}  // namespace

// An untrusted or failed path gives false just like an absent one, and the reason is dropped.
bool hand_over_if_running(const Settings& settings, std::string_view message) {
  auto found = probe(settings);
  if (found.kind != Probe::Kind::connected) return false;
  hand_over(std::move(found.socket), message);
  return true;
}

bool hand_over_at_later_places(const std::vector<std::filesystem::path>& sockets, uid_t user,
                               std::string_view message) {
  // Starts at 1 because the first place belongs to hand_over_or_listen, which may also bind there.
  // A list of one or none runs no round.
  for (std::size_t i = 1; i < sockets.size(); ++i) {
    if (hand_over_if_running({.socket = sockets[i], .user_id = user}, message)) return true;
  }
  return false;
}

Launch hand_over_or_listen(const Settings& settings, std::string_view message,
                           MessageHandler on_message) {
  auto first = probe(settings);
  if (first.kind == Probe::Kind::connected) {
    hand_over(std::move(first.socket), message);
    return HandedOver{};
  }
  if (first.kind != Probe::Kind::absent) return Unprotected{std::move(first.reason)};

  // Nobody answered: check again, remove and bind while no other launch can do the same.
  auto lock = take_over_lock(settings);
  if (!lock) return Unprotected{lock.error().message};
  // Another launch may have started listening while this one waited for the lock. If A and B both
  // find nobody and A locks first, B gets the lock once A listens, connects on this second look
  // and hands over instead of removing A's socket.
  auto second = probe(settings);
  if (second.kind == Probe::Kind::connected) {
    // Nothing will be taken over now, so other launches need not wait for the sending.
    lock->reset();
    hand_over(std::move(second.socket), message);
    return HandedOver{};
  }
  if (second.kind != Probe::Kind::absent) return Unprotected{std::move(second.reason)};
  // The lock is held until the listener exists. A launch that probes between bind and listen is
  // refused and sees the shell as absent, but then waits for the lock and finds the listener on
  // its second look.
  return listen_at(settings, std::move(on_message));
}

// The thread is the last member declared, so it starts after the fields that serve() uses are
// built. Moving it up in the class would let the thread read members that do not exist yet.
Listener::Listener(Settings settings, UniqueFd socket, WakeSignal wake, FileIdentity identity,
                   MessageHandler handler)
    : settings_(std::move(settings)),
      socket_(std::move(socket)),
      wake_(std::move(wake)),
      identity_(identity),
      handler_(std::move(handler)),
      thread_([this] { serve(); }) {}

Listener::~Listener() { stop(); }

void Listener::stop() {
  // The destructor calls this too, so after an explicit stop the second call does nothing. The
  // wake must come before the join, since serve() polls without a time limit when it has no
  // clients, and the socket is closed only after the thread that polls it has ended.
  std::call_once(stopped_, [this] {
    wake_.raise();
    if (thread_.joinable()) thread_.join();
    // Under the lock when it is free, so a launch taking the path over cannot replace the file
    // between the check and the removal. The caller (the main thread at exit) never waits for
    // it: without the lock the check still protects a newer socket.
    auto lock = take_over_lock(settings_, /*wait=*/false);
    if (same_file(settings_.socket, identity_)) (void)::unlink(settings_.socket.c_str());
    socket_.reset();
  });
}

// The deadline is set once at accept and covers the whole message, so sending a few bytes at a
// time does not extend it.
struct Listener::Client {
  UniqueFd connection;
  std::chrono::steady_clock::time_point deadline;
  std::string bytes;
};

void Listener::serve() {
  using Clock = std::chrono::steady_clock;
  std::vector<Client> clients;
  std::vector<pollfd> fds;
  while (true) {
    // Rebuilt each round: entry 0 is the wake handle, entry 1 the listening socket, and client i
    // sits at i + 2. The client list must therefore stay unchanged between the poll and the loop
    // that reads the results, which is why new clients are accepted last.
    fds.assign(
        {{.fd = wake_.poll_handle(), .events = POLLIN}, {.fd = socket_.get(), .events = POLLIN}});
    auto next_deadline = Clock::time_point::max();
    for (const auto& client : clients) {
      fds.push_back({.fd = client.connection.get(), .events = POLLIN});
      next_deadline = std::min(next_deadline, client.deadline);
    }
    // Without clients the poll waits until something happens. Otherwise it waits for the nearest
    // deadline, rounded up so it does not wake just short of it: 1999.2 ms left becomes 2000. A
    // deadline already past gives 0, and the cap keeps the value within an int.
    int timeout = -1;
    if (!clients.empty()) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(next_deadline - Clock::now()).count();
      timeout = static_cast<int>(std::clamp<long long>(left, 0, 60'000));
    }
    // After an interrupted poll the result fields are still zero, so that round only drops clients
    // past their deadline.
    if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) return;
    if (fds[0].revents != 0) return;

    // Serve those that sent something or hung up, then drop those past their time.
    std::vector<Client> still_waiting;
    still_waiting.reserve(clients.size());
    const auto now = Clock::now();
    for (std::size_t i = 0; i < clients.size(); ++i) {
      // Reading comes before the deadline test, so a message that completes in the same round as
      // its deadline is still handled.
      if (fds[i + 2].revents != 0 && !read_from(clients[i])) continue;
      if (clients[i].deadline <= now) continue;
      still_waiting.push_back(std::move(clients[i]));
    }
    clients = std::move(still_waiting);
    if (fds[1].revents != 0) accept_clients(clients);
  }
}

void Listener::accept_clients(std::vector<Client>& clients) {
  while (true) {
    UniqueFd connection = accept_connection(socket_.get());
    if (!connection) {
      // The peer left before it was accepted; others may still be queued behind it.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // Polling the wake handle serves as the pause, so stop() cuts it short. The signal is not
      // consumed here, and serve() sees it on its next poll.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // Out of resources: give them a moment to come back instead of spinning.
        pollfd wake{.fd = wake_.poll_handle(), .events = POLLIN};
        (void)::poll(&wake, 1, 100);
      }
      return;  // EAGAIN: none left for now
    }
    if (peer_user(connection.get()) != settings_.user_id) continue;
    if (clients.size() >= settings_.max_waiting_clients) continue;  // refused: closed at once
    clients.push_back(
        {std::move(connection), std::chrono::steady_clock::now() + settings_.read_time_limit, {}});
  }
}

bool Listener::read_from(Client& client) {
  char buffer[16 * 1024];
  while (true) {
    const ssize_t count = ::read(client.connection.get(), buffer, sizeof(buffer));
    // EAGAIN means the rest has not arrived yet, so the client is kept. An interrupted read keeps
    // it too, because the next poll reports the unread data again. Other errors drop it.
    if (count < 0) return errno == EINTR ? true : errno == EAGAIN;
    if (count == 0) break;
    // Tested before appending, so the buffer never passes the bound: 65,536 bytes in total are
    // accepted, one more drops the client.
    if (client.bytes.size() + static_cast<std::size_t>(count) > kMaxMessageBytes) return false;
    client.bytes.append(buffer, static_cast<std::size_t>(count));
  }
  // Closed before decoding, so the connection is not kept open while the handler runs.
  client.connection.reset();
  auto message = decode_message(client.bytes);
  if (!message) return false;
  if (message->skipped_arguments != 0 || message->skipped_directory) {
    log::write(log::Level::warn, log::target::single_instance,
               "a second launch handed over " + std::to_string(message->skipped_arguments) +
                   " argument(s)" + (message->skipped_directory ? " and a working directory" : "") +
                   " that are not UTF-8; they were skipped");
  }
  handler_(std::move(*message));
  return false;
}

}  // namespace dovra::platform::single_instance
