/*
 * Checks how the Linux opener hands a URL to xdg-open and asks a file manager over D-Bus to show a
 * file. OpenerTest puts a recording script first on PATH and points the session bus at a socket
 * that isn't there, so tests see the arguments passed and the exit status reported back.
 * Completions arrive through the default main context, which finish drives on the test's thread.
 * FakeFileManager runs a private bus and a ShowItems service on a thread of its own, and the last
 * test swaps its address in.
 */
#include "platform/services/opener_linux.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace dovra::platform {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> read_lines(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  // The old value is copied, since setenv may invalidate what getenv pointed to. The name is kept
  // as a pointer and has to outlive the object.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A temporary folder with a stand-in xdg-open first on PATH. It records each argument on a
// line of its own and exits with the status the test chose.
class OpenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/dovra-opener-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    fs::create_directory(folder_ / "bin");
    record_ = folder_ / "record";
    path_.emplace("PATH", (folder_ / "bin").string() + ":" + getenv("PATH"));
    // Without a bus the file manager cannot answer, whatever the machine has.
    bus_.emplace("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (folder_ / "no-bus").string());
  }
  void TearDown() override {
    bus_.reset();
    path_.reset();
    fs::remove_all(folder_);
  }

  // When `hold` is given, the stand-in waits until that file exists before it exits.
  void install_opener(int exit_status, const std::optional<fs::path>& hold = std::nullopt) {
    const auto script = folder_ / "bin" / "xdg-open";
    std::ofstream out(script);
    // Arguments are appended one to a line, so a URL split in two would give two lines. The record
    // does not exist until the script has run, which lets tests take its absence as proof that
    // nothing was opened.
    out << "#!/bin/sh\n"
        << "for argument in \"$@\"; do printf '%s\\n' \"$argument\"; done >> '" << record_.string()
        << "'\n";
    if (hold) out << "while [ ! -e '" << hold->string() << "' ]; do sleep 0.05; done\n";
    out << "exit " << exit_status << "\n";
    out.close();
    fs::permissions(script, fs::perms::owner_all);
  }

  // Starts a request and runs this thread's main loop until its completion has run.
  static Result<void> finish(const std::function<void(OpenerCompletion)>& start) {
    std::optional<Result<void>> outcome;
    // The callback refers to outcome, so this function may not return before it has run. A
    // completion made during start skips the loop below; a later one is dispatched by it.
    start([&](Result<void> result) { outcome = std::move(result); });
    while (!outcome) g_main_context_iteration(nullptr, TRUE);
    return std::move(*outcome);
  }
  Result<void> open(const url::Url& url) {
    return finish([&](OpenerCompletion done) { opener_.open_url(url, std::move(done)); });
  }
  Result<void> reveal(const fs::path& path) {
    return finish([&](OpenerCompletion done) { opener_.reveal_item(path, std::move(done)); });
  }

  fs::path folder_;
  fs::path record_;
  std::optional<ScopedEnv> path_;
  std::optional<ScopedEnv> bus_;
  LinuxOpener opener_;
};

TEST_F(OpenerTest, OpensTheUrlAsOneArgumentWithoutAShell) {
  install_opener(0);
  // A shell would run the touch command and leave a file named pwned in the working directory. The
  // record is compared with href() because parsing may rewrite the text, such as the space in the
  // path.
  auto url = url::parse("https://example.com/a b?q=$(touch pwned)&x=1;echo").value();
  ASSERT_TRUE(open(url));
  EXPECT_EQ(read_lines(record_), std::vector<std::string>{url.href()});
  EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(OpenerTest, ReturnsBeforeTheOpenerHasExited) {
  const fs::path release = folder_ / "release";
  install_opener(0, release);
  std::optional<Result<void>> outcome;
  opener_.open_url(url::parse("https://example.com/").value(),
                   [&](Result<void> result) { outcome = std::move(result); });
  // The script cannot exit before the release file exists, so no outcome may be there yet.
  // Creating the file lets it finish, and the loop then delivers the result.
  EXPECT_FALSE(outcome.has_value()) << "the opener was waited for";

  std::ofstream(release) << "";
  while (!outcome) g_main_context_iteration(nullptr, TRUE);
  EXPECT_TRUE(outcome->ok());
  EXPECT_EQ(read_lines(record_), std::vector<std::string>{"https://example.com/"});
}

TEST_F(OpenerTest, NonZeroExitIsAnError) {
  install_opener(4);
  auto result = open(url::parse("mailto:someone@example.com").value());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "xdg-open exited with status 4");
}

TEST_F(OpenerTest, MissingOpenerIsAnErrorWithTheSystemsDescription) {
  // Narrows PATH to the test's bin folder, where no script was installed, so the machine's own
  // xdg-open is not found.
  ScopedEnv empty_path("PATH", (folder_ / "bin").string());
  auto result = open(url::parse("https://example.com/").value());
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().message.find("xdg-open"), std::string::npos) << result.error().message;
}

TEST_F(OpenerTest, RevealingAMissingFileFails) {
  install_opener(0);
  auto result = reveal(folder_ / "missing.pdf");
  ASSERT_FALSE(result);
  // rfind at position 0 tests for a prefix; the rest of the message is left open.
  EXPECT_EQ(result.error().message.rfind("cannot resolve " + (folder_ / "missing.pdf").string(), 0),
            0u)
      << result.error().message;
  EXPECT_FALSE(fs::exists(record_));
}

TEST_F(OpenerTest, WithoutAFileManagerTheFilesFolderOpens) {
  install_opener(0);
  fs::create_directory(folder_ / "real");
  std::ofstream(folder_ / "real" / "report.pdf") << "pdf";
  fs::create_directory_symlink(folder_ / "real", folder_ / "link");

  // The path goes through a symlink, yet the folder opened is the resolved one, real and not link.
  // The expected path is made canonical too, in case the temporary folder itself lies behind a
  // link.
  ASSERT_TRUE(reveal(folder_ / "link" / "report.pdf"));
  EXPECT_EQ(read_lines(record_), std::vector<std::string>{fs::canonical(folder_ / "real")});
}

TEST_F(OpenerTest, FolderFallbackFailureIsReported) {
  install_opener(1);
  std::ofstream(folder_ / "report.pdf") << "pdf";
  auto result = reveal(folder_ / "report.pdf");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "xdg-open exited with status 1");
}

// A private session bus with a file manager on it that records what it was asked to show.
class FakeFileManager {
 public:
  // Returns once the server thread has taken its bus name or failed, so a test can check ready()
  // and send requests without racing the startup. If the daemon cannot be started, state_ stays at
  // starting and there is no thread to join.
  FakeFileManager() {
    const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--print-address", nullptr};
    int out = -1;
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH,
                                  nullptr, nullptr, &daemon_, nullptr, &out, nullptr, &error)) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
      return;
    }
    std::string line;
    // The daemon prints its address as one line and keeps running, so reading stops at the newline
    // and does not wait for an end of file.
    for (char c; read(out, &c, 1) == 1 && c != '\n';) line += c;
    close(out);
    address_ = line;
    server_ = std::thread([this] { serve(); });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return state_ != State::starting; });
  }

  ~FakeFileManager() {
    {
      // serve clears loop_ under this same lock before it drops the loop, so the pointer seen here
      // is null or still valid.
      std::lock_guard lock(mutex_);
      if (loop_) g_main_loop_quit(loop_);
    }
    if (server_.joinable()) server_.join();
    if (daemon_ > 0) {
      kill(daemon_, SIGTERM);
      waitpid(daemon_, nullptr, 0);
    }
  }

  // Read without the lock: state_ changes once, and the constructor has waited for that change.
  bool ready() const { return state_ == State::serving; }
  const std::string& address() const { return address_; }
  std::vector<std::string> shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  enum class State { starting, serving, failed };

  void serve() {
    GMainContext* context = g_main_context_new();
    // GDBus dispatches calls on the context that was the thread default at registration. Pushing a
    // private one makes ShowItems run on this thread, inside g_main_loop_run, and not on the
    // test's.
    g_main_context_push_thread_default(context);
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.freedesktop.FileManager1'>"
        "<method name='ShowItems'><arg type='as' direction='in'/><arg type='s' direction='in'/>"
        "</method></interface></node>",
        nullptr);
    static const GDBusInterfaceVTable vtable{
        [](GDBusConnection*, const char*, const char*, const char*, const char*,
           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
          auto* self = static_cast<FakeFileManager*>(data);
          GVariantIter* uris = nullptr;
          const char* startup_id = nullptr;
          // uris is a new iterator that has to be freed. The &s strings belong to parameters, so
          // they are copied into shown_.
          g_variant_get(parameters, "(as&s)", &uris, &startup_id);
          {
            std::lock_guard lock(self->mutex_);
            for (const char* uri = nullptr; g_variant_iter_next(uris, "&s", &uri);) {
              self->shown_.push_back(uri);
            }
          }
          g_variant_iter_free(uris);
          // The URIs are stored before this reply goes out, so a caller that has its answer finds
          // them in shown().
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        nullptr,
        nullptr,
        {}};
    bool registered = connection && g_dbus_connection_register_object(
                                        connection, "/org/freedesktop/FileManager1",
                                        node->interfaces[0], &vtable, this, nullptr, nullptr) > 0;
    // The object is registered before the name is requested, so a client that sees the name finds
    // the object in place. If registration or the call fails, state_ becomes failed.
    GVariant* reply = registered ? g_dbus_connection_call_sync(
                                       connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", "RequestName",
                                       g_variant_new("(su)", "org.freedesktop.FileManager1", 4u),
                                       nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr)
                                 : nullptr;
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    {
      std::lock_guard lock(mutex_);
      state_ = reply ? State::serving : State::failed;
      loop_ = loop;
    }
    changed_.notify_all();
    if (reply) {
      g_variant_unref(reply);
      g_main_loop_run(loop);
    }
    {
      std::lock_guard lock(mutex_);
      loop_ = nullptr;
    }
    g_main_loop_unref(loop);
    g_dbus_node_info_unref(node);
    if (connection) g_object_unref(connection);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  GPid daemon_ = 0;
  std::string address_;
  std::thread server_;
  std::mutex mutex_;
  std::condition_variable changed_;
  State state_ = State::starting;
  GMainLoop* loop_ = nullptr;
  std::vector<std::string> shown_;
};

TEST_F(OpenerTest, RevealAsksTheFileManagerToSelectTheFile) {
  install_opener(0);
  FakeFileManager file_manager;
  ASSERT_TRUE(file_manager.ready());
  // Overrides the dead address from SetUp. Declared after file_manager, it is undone before the
  // bus is shut down.
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", file_manager.address());
  std::ofstream(folder_ / "report (1).pdf") << "pdf";

  ASSERT_TRUE(reveal(folder_ / "report (1).pdf"));
  // The file manager is sent a URI, so the space in the name has to arrive as %20.
  gchar* uri =
      g_filename_to_uri(fs::canonical(folder_ / "report (1).pdf").c_str(), nullptr, nullptr);
  EXPECT_EQ(file_manager.shown(), std::vector<std::string>{uri});
  g_free(uri);
  EXPECT_FALSE(fs::exists(record_));  // no folder was opened besides
}

}  // namespace
}  // namespace dovra::platform
