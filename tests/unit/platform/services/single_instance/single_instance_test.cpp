/*
 * Runs the hand-over between launches against real Unix sockets, locks, threads and a forked
 * process, in a temporary folder per test. hand_over_or_listen may give the message to a running
 * shell, become the listener or come back as Unprotected. Most socket tests start a listener whose
 * handler fills an Inbox, then launch again and wait for the message. Later tests use
 * SingleInstanceService, which adds the choice of folder and the profile lock, and
 * hand_over_to_running_shell, which tries delivery alone. Handlers are treated as running on
 * another thread, so what they fill is behind a mutex or atomic.
 */
#include "platform/services/single_instance/single_instance.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <latch>

#include "config/builtin_config.hpp"
#include "config/bundle_identifier.hpp"
#include "platform/application.hpp"
#include "platform/services/single_instance/early_hand_over.hpp"
#include "platform/services/single_instance/profile_lock.hpp"
#include "platform/services/single_instance/single_instance_service.hpp"
#include "platform/services/single_instance/socket_path.hpp"

namespace dovra::platform::single_instance {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// Messages a listener received, with a wait for the next ones.
class Inbox {
 public:
  // The handler keeps a pointer to this Inbox, so the Inbox has to outlive the listener. The tests
  // declare it first, which makes it the last to be destroyed.
  MessageHandler handler() {
    return [this](Message message) {
      std::lock_guard lock(mutex_);
      messages_.push_back(std::move(message));
      changed_.notify_all();
    };
  }
  // The messages once there are at least `count` (a generous bound keeps a hang finite).
  std::vector<Message> wait_for(std::size_t count, std::chrono::seconds limit = 60s) {
    std::unique_lock lock(mutex_);
    // A timeout is not reported: the caller gets a copy of whatever has arrived and has to check
    // its size. A count of 0 is met at once and so gives a plain snapshot.
    changed_.wait_for(lock, limit, [&] { return messages_.size() >= count; });
    return messages_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Message> messages_;
};

// Connects without going through the message encoder, so a test can send partial or malformed
// bytes and decide when to close. The caller owns the descriptor.
UniqueFd raw_connection(const std::filesystem::path& path) {
  UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address is zero-filled and the copy stops one byte short, so sun_path stays terminated.
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  EXPECT_EQ(::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0)
      << std::strerror(errno);
  return socket;
}

// A socket file nobody listens on, as a killed shell leaves it.
void leave_stale_socket(const std::filesystem::path& path) {
  UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  // bind creates the file, and closing the descriptor does not delete it. As listen was never
  // called, a later connect to the name is refused.
  ASSERT_EQ(::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
}

bool is_unix_socket(const std::filesystem::path& path) {
  struct stat status {};
  // lstat does not follow symlinks, so a link to a socket does not count as one. A missing path
  // gives false.
  return ::lstat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

class SingleInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "dovra-si-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, hence the writable string. It makes the
    // folder with mode 0700.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    runtime_ = pattern;
    settings_.socket = runtime_ / "com.dovra.desktop_si.sock";
    // Short, so that tests with silent peers end quickly. Tests that need idle clients to stay
    // connected raise it to 60 s.
    settings_.read_time_limit = 300ms;
  }
  void TearDown() override { std::filesystem::remove_all(runtime_); }

  // Returns null after recording a failure when this launch did not become the listener, so
  // callers assert on the result before using it.
  std::unique_ptr<Listener> listen(Inbox& inbox, const Settings& settings) {
    auto launch = hand_over_or_listen(settings, encode_message("/", {{"dovra"s}}), inbox.handler());
    auto* listener = std::get_if<std::unique_ptr<Listener>>(&launch);
    if (listener == nullptr) {
      ADD_FAILURE() << "did not become the running shell";
      return nullptr;
    }
    return std::move(*listener);
  }
  std::unique_ptr<Listener> listen(Inbox& inbox) { return listen(inbox, settings_); }

  // Meant for launches made while a shell is already running. Such a launch has nothing to
  // receive, so its own handler fails the test if it ever runs.
  Launch launch(std::string_view working_directory, std::vector<std::string> arguments) {
    return hand_over_or_listen(settings_, encode_message(working_directory, arguments),
                               [](Message) { ADD_FAILURE() << "a later launch got a message"; });
  }

  // The given runtime folder (it need not exist), and state and data folders in the test's.
  EnvironmentLookup folders(const std::filesystem::path& runtime) const {
    // Both paths are copied into the lookup. Naming runtime_ directly would capture this and tie
    // the lookup to the fixture.
    return [runtime, root = runtime_](std::string_view name) -> std::optional<std::string> {
      if (name == "XDG_RUNTIME_DIR") return runtime.string();
      if (name == "XDG_STATE_HOME") return (root / "state").string();
      if (name == "XDG_DATA_HOME") return (root / "data").string();
      return std::nullopt;
    };
  }

  std::filesystem::path runtime_;
  Settings settings_;
};

TEST_F(SingleInstance, SecondLaunchHandsOverAndTheFirstGetsItsMessage) {
  Inbox inbox;
  auto first = listen(inbox);
  ASSERT_TRUE(first);
  EXPECT_TRUE(is_unix_socket(settings_.socket));

  const Message sent{"/users/anna/my docs", {"/usr/bin/dovra", "dovra://open?path=/app", "ü €"}};
  EXPECT_TRUE(std::holds_alternative<HandedOver>(launch(sent.working_directory, sent.arguments)));
  // The whole message is compared, so this also shows that nothing was counted as skipped and that
  // the folder arrived intact.
  EXPECT_EQ(inbox.wait_for(1), std::vector<Message>{sent});

  first->stop();
  EXPECT_FALSE(std::filesystem::exists(settings_.socket));
  Inbox next;
  EXPECT_TRUE(listen(next)) << "after the running shell ends, the next launch takes over";
}

TEST_F(SingleInstance, ArgumentsThatAreNotUtf8AreSkippedAndTheGoodOnesArrive) {
  Inbox inbox;
  auto first = listen(inbox);
  ASSERT_TRUE(first);
  const std::string link = "dovra://open?path=/app/inbox";
  EXPECT_TRUE(std::holds_alternative<HandedOver>(
      launch("/w", {"dovra", "caf\xe9", link, "\xff", "dovra://open?path=/app/settings"})));
  const auto messages = inbox.wait_for(1);
  ASSERT_EQ(messages.size(), 1u);
  // Of the five arguments, the two with the bytes E9 and FF are not UTF-8. Three arrive in their
  // old order and two are counted.
  EXPECT_EQ(messages[0].arguments,
            (std::vector<std::string>{"dovra", link, "dovra://open?path=/app/settings"}));
  EXPECT_EQ(messages[0].skipped_arguments, 2u);
  EXPECT_EQ(messages[0].working_directory, "/w");
}

// Connections are served side by side: idle ones hold up nobody, however long they may wait.
TEST_F(SingleInstance, AHundredIdleClientsDoNotHoldUpALaunch) {
  // With 60 s to read, no idle client times out within the 10 s allowed for the message below.
  // Served one after another, the launch would wait behind them and the test would fail.
  settings_.read_time_limit = 60s;
  Inbox inbox;
  auto first = listen(inbox);
  ASSERT_TRUE(first);
  std::vector<UniqueFd> idle;
  for (int i = 0; i < 100; ++i) idle.push_back(raw_connection(settings_.socket));
  // Half of them have sent a part of a message and stopped.
  for (int i = 0; i < 50; ++i) ASSERT_EQ(::send(idle[i].get(), "/\0", 2, MSG_NOSIGNAL), 2);

  EXPECT_TRUE(std::holds_alternative<HandedOver>(launch("/", {"dovra", "next"})));
  const auto messages = inbox.wait_for(1, 10s);
  ASSERT_EQ(messages.size(), 1u) << "the launch's message waited behind idle clients";
  EXPECT_EQ(messages[0].arguments, (std::vector<std::string>{"dovra", "next"}));
}

TEST_F(SingleInstance, AClientOverTheBoundIsClosedAtOnceAndLaterOnesAreServed) {
  settings_.read_time_limit = 60s;
  // The two idle connections below fill both places, so the third client is the one over the
  // bound.
  settings_.max_waiting_clients = 2;
  Inbox inbox;
  auto first = listen(inbox);
  ASSERT_TRUE(first);
  std::vector<UniqueFd> idle;
  idle.push_back(raw_connection(settings_.socket));
  idle.push_back(raw_connection(settings_.socket));

  UniqueFd refused = raw_connection(settings_.socket);
  // A connection closed by the other end counts as readable, and read then returns 0. Since the
  // read limit is 60 s, an answer within 10 s can't come from a timeout.
  pollfd closed{.fd = refused.get(), .events = POLLIN};
  ASSERT_EQ(::poll(&closed, 1, 10'000), 1) << "the client over the bound was kept waiting";
  char byte;
  EXPECT_EQ(::read(refused.get(), &byte, 1), 0);

  // A client that gives up frees its place (once the listener has seen it go).
  idle.pop_back();
  std::vector<Message> messages;
  // The listener may not have noticed yet that a place is free, so the message is tried again,
  // with up to 1 s of waiting per attempt. The loop ends at the first delivery, which is why
  // exactly one message is expected.
  for (int attempt = 0; attempt < 20 && messages.empty(); ++attempt) {
    UniqueFd sender = raw_connection(settings_.socket);
    const std::string message = "/\0\0dovra\0after"s;
    ASSERT_EQ(::send(sender.get(), message.data(), message.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(message.size()));
    ::shutdown(sender.get(), SHUT_WR);
    messages = inbox.wait_for(1, 1s);
  }
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].arguments, (std::vector<std::string>{"dovra", "after"}));
}

TEST_F(SingleInstance, StaleSocketFileIsTakenOver) {
  leave_stale_socket(settings_.socket);
  // Makes sure the leftover really is there, so that the listener below has to replace it and does
  // not simply find a free name.
  ASSERT_TRUE(is_unix_socket(settings_.socket));
  Inbox inbox;
  auto first = listen(inbox);
  ASSERT_TRUE(first);
  EXPECT_TRUE(std::holds_alternative<HandedOver>(launch("/", {"dovra", "again"})));
  EXPECT_EQ(inbox.wait_for(1).at(0).arguments, (std::vector<std::string>{"dovra", "again"}));
}

TEST_F(SingleInstance, FileOfAnotherUserOrNotASocketIsNeitherUsedNorRemoved) {
  // The owner check is faked by trusting a user id that owns nothing here.
  Settings other_user = settings_;
  other_user.user_id = ::geteuid() + 1;
  Inbox inbox;

  leave_stale_socket(settings_.socket);
  // With a user id that does not match the owner, the launch neither hands over nor listens. The
  // reason text tells this case from the others that end as Unprotected.
  auto stale = hand_over_or_listen(other_user, encode_message("/", {{"dovra"s}}), inbox.handler());
  ASSERT_TRUE(std::holds_alternative<Unprotected>(stale));
  EXPECT_NE(std::get<Unprotected>(stale).reason.find("belongs to another user"), std::string::npos);
  EXPECT_TRUE(is_unix_socket(settings_.socket));

  std::filesystem::remove(settings_.socket);
  auto running = listen(inbox);
  ASSERT_TRUE(running);
  // This time a live listener is behind the socket. The owner check has to come before the message
  // is sent, or "secret" would turn up in the inbox.
  EXPECT_TRUE(std::holds_alternative<Unprotected>(
      hand_over_or_listen(other_user, encode_message("/", {{"dovra"s, "secret"s}}), nullptr)));
  // Stopping also removes the socket file, which frees the name for the plain file written below.
  // Opening a socket with ofstream would fail.
  running->stop();
  EXPECT_TRUE(inbox.wait_for(0).empty()) << "nothing was handed to a socket of another user";

  std::ofstream(settings_.socket) << "not a socket";
  auto file = launch("/", {"dovra"});
  ASSERT_TRUE(std::holds_alternative<Unprotected>(file));
  // The user id is the right one here, so the refusal rests on the file type alone, and the file
  // has to survive it.
  EXPECT_NE(std::get<Unprotected>(file).reason.find("is not a socket"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_regular_file(settings_.socket));
}

TEST_F(SingleInstance, PeerOfAnotherUserIsDropped) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  Inbox inbox;
  auto first = listen(inbox);
  ASSERT_TRUE(first);
  // Let another user reach the socket at all, so that only the peer check stands in the way.
  std::filesystem::permissions(runtime_, std::filesystem::perms::all);
  std::filesystem::permissions(settings_.socket, std::filesystem::perms::all);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit, so it does not run the parent's cleanup on the listener or the
  // temporary folder. Codes 2 and 3 tell a failed change of user and a failed connect from a
  // finished run.
  if (child == 0) {
    // The group goes first: once the user id has been given up, the process may no longer change
    // its group.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, settings_.socket.c_str(), sizeof(address.sun_path) - 1);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) ::_exit(3);
    const std::string message = "/\0\0intruder"s;
    // The listener may have dropped the connection already; the send then fails.
    (void)::send(socket, message.data(), message.size(), MSG_NOSIGNAL);
    ::shutdown(socket, SHUT_WR);
    char byte;
    // Wait until the listener has dealt with this connection.
    (void)!::read(socket, &byte, 1);
    ::_exit(0);
  }
  int status = 0;
  // Waiting here puts the foreign connection before the launch below. Had its message been
  // accepted, the inbox would hold something other than the one message from the own user.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  EXPECT_TRUE(std::holds_alternative<HandedOver>(launch("/", {"dovra", "own user"})));
  const auto messages = inbox.wait_for(1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].arguments, (std::vector<std::string>{"dovra", "own user"}));
}

TEST_F(SingleInstance, SilentSlowHugeOrMalformedPeersDoNotHoldUpTheNextLaunch) {
  Inbox inbox;
  auto first = listen(inbox);
  ASSERT_TRUE(first);

  UniqueFd silent = raw_connection(settings_.socket);
  UniqueFd never_closes = raw_connection(settings_.socket);
  // By its bytes this message is complete, but the format carries no length, so the end of the
  // sender's stream marks the end. This peer never ends its stream, so its message must not be
  // delivered.
  ASSERT_GT(::send(never_closes.get(), "/\0\0dovra", 8, MSG_NOSIGNAL), 0);
  // The first text has no double NUL. The second has 1025 NULs after the separator, which split
  // into 1026 empty arguments.
  for (const std::string& malformed : {"no separator"s, "/\0\0"s + std::string(1025, '\0')}) {
    UniqueFd peer = raw_connection(settings_.socket);
    ASSERT_EQ(::send(peer.get(), malformed.data(), malformed.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(malformed.size()));
  }
  // Far past the size cap; the listener stops reading and the sender sees the end.
  std::thread huge([path = settings_.socket] {
    // Sending blocks once the socket's buffer is full, so this peer gets a thread of its own and
    // can't stall the launch below.
    UniqueFd peer = raw_connection(path);
    const std::string chunk = "/\0\0"s + std::string(256 * 1024, 'a');
    for (int i = 0; i < 16; ++i) {
      // MSG_NOSIGNAL turns a closed connection into an error. Without it, SIGPIPE would end the
      // whole test process. The 16 chunks come to a little over 4 MiB.
      if (::send(peer.get(), chunk.data(), chunk.size(), MSG_NOSIGNAL) < 0) return;
    }
  });

  EXPECT_TRUE(std::holds_alternative<HandedOver>(launch("/", {"dovra", "next"})));
  const auto messages = inbox.wait_for(1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].arguments, (std::vector<std::string>{"dovra", "next"}));
  huge.join();

  // The listener gave up on both slow peers: they see their connection closed.
  char byte;
  // These reads block until the listener closes its end, which the 300 ms limit brings about. A
  // return of 0 means end of stream.
  EXPECT_EQ(::read(silent.get(), &byte, 1), 0);
  EXPECT_EQ(::read(never_closes.get(), &byte, 1), 0);
}

TEST_F(SingleInstance, OfTwentyLaunchesAtOnceExactlyOneListens) {
  // A round ends with the socket gone, so the next one again starts with no shell running.
  for (int round = 0; round < 3; ++round) {
    constexpr int kLaunches = 20;
    Inbox inbox;
    // Holds the threads back until all twenty have arrived, so that they truly compete for the
    // same name.
    std::latch start(kLaunches);
    // Sized up front: each thread writes only its own element, so no lock is needed, and the
    // results are read after the threads are joined.
    std::vector<Launch> launches(kLaunches);
    std::vector<std::thread> threads;
    for (int i = 0; i < kLaunches; ++i) {
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        launches[i] = hand_over_or_listen(
            settings_, encode_message("/", {{"dovra"s, std::to_string(i)}}), inbox.handler());
      });
    }
    for (auto& thread : threads) thread.join();

    int listening = 0;
    int handed_over = 0;
    for (const auto& launch : launches) {
      listening += std::holds_alternative<std::unique_ptr<Listener>>(launch);
      handed_over += std::holds_alternative<HandedOver>(launch);
    }
    // One listener and 19 hand-overs make 20, which also rules out a launch that came back as
    // Unprotected.
    EXPECT_EQ(listening, 1);
    EXPECT_EQ(handed_over, kLaunches - 1);
    // The handler may still be at work when the launches have returned, so this waits for the 19
    // messages before counting them.
    EXPECT_EQ(inbox.wait_for(kLaunches - 1).size(), static_cast<std::size_t>(kLaunches - 1));
    EXPECT_TRUE(is_unix_socket(settings_.socket));
    launches.clear();  // stops the listener, which removes its socket
    EXPECT_FALSE(std::filesystem::exists(settings_.socket));
  }
}

TEST_F(SingleInstance, StoppingLeavesASocketThatIsNoLongerItsOwn) {
  Inbox inbox;
  auto first = listen(inbox);
  ASSERT_TRUE(first);
  // The path stays the same but the file behind it is now a different one. stop() therefore can't
  // go by the name when it decides whether to remove the socket.
  std::filesystem::remove(settings_.socket);
  leave_stale_socket(settings_.socket);
  first->stop();
  EXPECT_TRUE(is_unix_socket(settings_.socket));
}

TEST_F(SingleInstance, ServiceHandsOverFromItsClaimAndRemovesItsSocketAtExit) {
  auto config = config::BuiltinConfig::create();
  ASSERT_TRUE(config.ok());
  const auto env = [runtime = runtime_](std::string_view name) -> std::optional<std::string> {
    if (name == "XDG_RUNTIME_DIR") return runtime.string();
    if (name == "XDG_DATA_HOME") return (runtime / "data").string();
    return std::nullopt;
  };
  // Declared before the service because its handler refers to all three: they are destroyed after
  // it.
  std::mutex mutex;
  std::condition_variable arrived;
  std::optional<std::pair<std::vector<std::string>, std::string>> received;
  SingleInstanceService running(
      {"dovra"},
      [&](std::vector<std::string> arguments, std::string working_directory) {
        std::lock_guard lock(mutex);
        received.emplace(std::move(arguments), std::move(working_directory));
        arrived.notify_all();
      },
      env);
  // claim gives no value when this process should go on as the shell, and an exit code when it
  // should end. The second service below gets 0, as its arguments went to the first.
  EXPECT_EQ(running.claim(config->bundle_identifier()), std::nullopt);
  EXPECT_FALSE(running.unprotected_reason().has_value());
  EXPECT_TRUE(is_unix_socket(runtime_ / "com.dovra.desktop_si.sock"));

  // It hands over and never listens, so it needs no handler.
  SingleInstanceService second({"dovra", "dovra://open?path=/app"}, nullptr, env);
  EXPECT_EQ(second.claim(config->bundle_identifier()), 0);
  {
    std::unique_lock lock(mutex);
    arrived.wait_for(lock, 60s, [&] { return received.has_value(); });
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(received->first, (std::vector<std::string>{"dovra", "dovra://open?path=/app"}));
    // Both services live in this process, so the folder sent along is the test's own current
    // directory.
    EXPECT_EQ(received->second, std::filesystem::current_path().string());
  }
  // A handle without a live AppState is enough here: on_exit has to remove the socket without help
  // from the application.
  AppHandle app{std::weak_ptr<AppState>{}, std::make_shared<const AppHandle::Facts>()};
  running.on_exit(app);
  EXPECT_FALSE(std::filesystem::exists(runtime_ / "com.dovra.desktop_si.sock"));
}

TEST(ProfileLock, OneHolderPerDataFolderAndNoFileTricks) {
  std::string pattern = (std::filesystem::temp_directory_path() / "dovra-profile-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path root = pattern;
  // Neither part of this path exists yet, so lock_profile has to create the folders too.
  const auto data = root / "data/com.dovra.desktop";

  auto first = lock_profile(data);
  ASSERT_TRUE(first.ok()) << first.error().message;
  ASSERT_TRUE(std::holds_alternative<UniqueFd>(*first));
  // Both calls come from one process, so the lock has to conflict between descriptors. A classic
  // fcntl record lock belongs to the process and would let this call through. Being held elsewhere
  // is an ordinary result, not an error, so ok() is true.
  auto second = lock_profile(data, 100ms);
  ASSERT_TRUE(second.ok());
  EXPECT_TRUE(std::holds_alternative<HeldElsewhere>(*second));
  *first = HeldElsewhere{};  // lets go
  auto third = lock_profile(data);
  ASSERT_TRUE(third.ok());
  EXPECT_TRUE(std::holds_alternative<UniqueFd>(*third));

  // A symlink or a FIFO at the lock's name is refused, without following or blocking.
  const auto other = root / "other";
  std::filesystem::create_directories(other);
  // The target does not exist. An open that followed the link and created the file would leave it
  // there, which the check after the call would show.
  std::filesystem::create_symlink(root / "target", other / "profile.lock");
  EXPECT_FALSE(lock_profile(other).ok());
  EXPECT_FALSE(std::filesystem::exists(root / "target"));
  std::filesystem::remove(other / "profile.lock");
  // Opening one end of a FIFO can block until the other end is opened, so a plain open would hang
  // the test here.
  ASSERT_EQ(::mkfifo((other / "profile.lock").c_str(), 0600), 0);
  EXPECT_FALSE(lock_profile(other).ok());
  std::filesystem::remove_all(root);
}

// Without any safe place for the socket, the profile lock still keeps a second shell off the
// same data: that launch tells the user and ends with 0.
TEST_F(SingleInstance, WithoutASocketALaunchOnALockedProfileSaysSoAndEnds) {
  const auto env = [runtime = runtime_](std::string_view name) -> std::optional<std::string> {
    // The 120 letters alone are longer than the 108 bytes Linux has for a socket path, and no
    // runtime folder is set. That leaves no place for the socket, while the data folder stays
    // usable.
    if (name == "XDG_STATE_HOME") return (runtime / std::string(120, 's')).string();
    if (name == "XDG_DATA_HOME") return (runtime / "data").string();
    return std::nullopt;
  };
  SingleInstanceService running({"dovra"}, nullptr, env);
  // The shell still starts without a socket. It is marked as unprotected but holds the profile
  // lock, which the second service then runs into.
  EXPECT_EQ(running.claim("com.dovra.desktop"), std::nullopt);
  ASSERT_TRUE(running.unprotected_reason().has_value());
  EXPECT_NE(running.unprotected_reason()->find("no private folder for the socket"),
            std::string::npos);

  std::vector<std::string> told;
  const auto tell = [&](std::string_view product) { told.emplace_back(product); };
  SingleInstanceService second({"dovra"}, nullptr, env, tell);
  EXPECT_EQ(second.claim("com.dovra.desktop", "Dovra"), 0);
  EXPECT_EQ(told, (std::vector<std::string>{"Dovra"}));

  AppHandle app{std::weak_ptr<AppState>{}, std::make_shared<const AppHandle::Facts>()};
  // This has to release the profile lock, since running itself stays in scope. The third claim can
  // then go on, and the count of notices stays at one.
  running.on_exit(app);
  SingleInstanceService third({"dovra"}, nullptr, env, tell);
  EXPECT_EQ(third.claim("com.dovra.desktop", "Dovra"), std::nullopt);
  EXPECT_EQ(told.size(), 1u);
}

// A shell that listens holds the profile too: a launch that could not find its socket (another
// runtime folder) still does not start a second shell on the same data.
TEST_F(SingleInstance, AListeningShellHoldsTheProfileForLaunchesThatMissItsSocket) {
  const auto data = (runtime_ / "data").string();
  std::filesystem::create_directories(runtime_ / "other");
  ::chmod((runtime_ / "other").c_str(), 0700);
  // The lookups share the data folder and differ in the runtime folder. No state folder is given,
  // so the second launch has no other way to the first one's socket.
  const auto env_in = [&](std::filesystem::path runtime) {
    return [runtime, data](std::string_view name) -> std::optional<std::string> {
      if (name == "XDG_RUNTIME_DIR") return runtime.string();
      if (name == "XDG_DATA_HOME") return data;
      return std::nullopt;
    };
  };
  SingleInstanceService running({"dovra"}, nullptr, env_in(runtime_));
  EXPECT_EQ(running.claim("com.dovra.desktop"), std::nullopt);
  bool told = false;
  SingleInstanceService elsewhere({"dovra"}, nullptr, env_in(runtime_ / "other"),
                                  [&](std::string_view) { told = true; });
  // Nobody answers in this runtime folder, so only the lock on the shared data shows that a shell
  // is running. The launch ends with 0 and must not leave a socket of its own.
  EXPECT_EQ(elsewhere.claim("com.dovra.desktop"), 0);
  EXPECT_TRUE(told);
  EXPECT_FALSE(std::filesystem::exists(runtime_ / "other/com.dovra.desktop_si.sock"))
      << "the launch that ended left its socket behind";
  EXPECT_TRUE(is_unix_socket(runtime_ / "com.dovra.desktop_si.sock"));
}

// A shell that started while the runtime folder was missing listens in the state folder; a
// library may make the runtime folder later, and the next launch must still find the shell.
TEST_F(SingleInstance, AShellInTheFallbackIsFoundOnceTheRuntimeFolderAppears) {
  const auto runtime = runtime_ / "runtime";
  // The runtime folder is named here but does not exist yet, which is what sends the first shell
  // to the state folder.
  const auto env = folders(runtime);
  std::atomic<int> received = 0;
  SingleInstanceService running(
      {"dovra"}, [&](std::vector<std::string>, std::string) { ++received; }, env);
  EXPECT_EQ(running.claim("com.dovra.desktop"), std::nullopt);
  EXPECT_TRUE(is_unix_socket(runtime_ / "state/com.dovra.desktop/com.dovra.desktop_si.sock"));

  std::filesystem::create_directory(runtime);
  ::chmod(runtime.c_str(), 0700);
  bool told = false;
  SingleInstanceService later({"dovra", "dovra://open?path=/app"}, nullptr, env,
                              [&](std::string_view) { told = true; });
  EXPECT_EQ(later.claim("com.dovra.desktop"), 0);
  // An exit code of 0 is also what a launch gets when it is stopped by the profile lock. The
  // notice is given only in that case, so its absence shows that a real hand-over took place.
  EXPECT_FALSE(told) << "the launch did not find the running shell";
  // Polls for at most 1000 times 10 ms, about 10 s, and stops as soon as the message is in.
  for (int i = 0; i < 1000 && received == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(received, 1);
  // The later launch must not bind in the new runtime folder, or launches after it would find a
  // socket there with no shell behind it.
  EXPECT_FALSE(std::filesystem::exists(runtime / "com.dovra.desktop_si.sock"));
}

// The program's first step, before any window library: it reaches a running shell wherever a
// claim would, and otherwise binds, locks and removes nothing, leaving all that to the claim.
TEST_F(SingleInstance, TheFirstStepHandsOverToARunningShellAndOtherwiseTouchesNothing) {
  const auto runtime = runtime_ / "runtime";
  const auto env = folders(runtime);
  const auto socket = runtime / "com.dovra.desktop_si.sock";
  const std::vector<std::string> arguments{"dovra", "dovra://open?path=/app"};
  std::filesystem::create_directory(runtime);
  ::chmod(runtime.c_str(), 0700);

  // False means that nobody took the arguments and the program should go on to its claim. Not even
  // the lock file may appear at this point.
  EXPECT_FALSE(hand_over_to_running_shell(arguments, env, config::kBundleIdentifier));
  EXPECT_FALSE(std::filesystem::exists(socket));
  EXPECT_FALSE(std::filesystem::exists(lock_path(socket)));
  leave_stale_socket(socket);
  EXPECT_FALSE(hand_over_to_running_shell(arguments, env, config::kBundleIdentifier));
  EXPECT_TRUE(is_unix_socket(socket)) << "a stale socket is left to the claim";
  // filesystem::remove deletes a folder only when it is empty, so the socket has to go before the
  // runtime folder can.
  std::filesystem::remove(socket);

  // A shell in the fallback folder, started while the runtime folder was missing.
  std::filesystem::remove(runtime);
  std::mutex mutex;
  std::vector<std::vector<std::string>> received;
  SingleInstanceService running(
      {"dovra"},
      [&](std::vector<std::string> handed, std::string) {
        std::lock_guard lock(mutex);
        received.push_back(std::move(handed));
      },
      env);
  EXPECT_EQ(running.claim(config::kBundleIdentifier), std::nullopt);
  // The first hand-over finds the shell while the runtime folder is missing, the second after it
  // has appeared. The shell sits in the state folder both times, so both folders have to be tried.
  EXPECT_TRUE(hand_over_to_running_shell(arguments, env, config::kBundleIdentifier));
  std::filesystem::create_directory(runtime);
  ::chmod(runtime.c_str(), 0700);
  EXPECT_TRUE(hand_over_to_running_shell(arguments, env, config::kBundleIdentifier));
  EXPECT_FALSE(std::filesystem::exists(socket));
  for (int i = 0; i < 1000; ++i) {
    {
      std::lock_guard lock(mutex);
      if (received.size() == 2) break;
    }
    // Sleeps outside the block that holds the mutex, so the handler can get in to add its entry.
    std::this_thread::sleep_for(10ms);
  }
  std::lock_guard lock(mutex);
  EXPECT_EQ(received, (std::vector<std::vector<std::string>>{arguments, arguments}));
}

}  // namespace
}  // namespace dovra::platform::single_instance
