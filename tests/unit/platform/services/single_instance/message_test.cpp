/*
 * Pins the byte format in which a launch passes on its folder and arguments: the folder, two NULs,
 * then the arguments with one NUL between them. The first tests cover encoding, decoding and the
 * bounds. Later ones feed in broken UTF-8 and check what is dropped, what is counted and what
 * still arrives. The last ones change the current directory of the whole process, so their fixture
 * has to put it back.
 */
#include "platform/services/single_instance/message.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

namespace dovra::platform::single_instance {
namespace {

using namespace std::string_literals;

TEST(Message, LaysOutFolderTwoNulsAndArgumentsJoinedByOneNul) {
  const std::vector<std::string> arguments{"/usr/bin/dovra", "a b", "dovra://open?path=/app"};
  EXPECT_EQ(encode_message("/users/anna", arguments),
            "/users/anna\0\0/usr/bin/dovra\0a b\0dovra://open?path=/app"s);
}

TEST(Message, RoundTrips) {
  // Empty arguments are the hard part: the last case is sent as /w, two NULs, dovra, three NULs,
  // end. The first double NUL ends the folder, so the later run of three stands for two empty
  // arguments.
  const Message cases[] = {
      {"", {"dovra"}},
      {"/users/anna/my docs", {"dovra", "with spaces", "Grüße €", ""}},
      {"/tmp/ü", {"", "x"}},
      {"/w", {"dovra", "", "", "end"}},
  };
  for (const auto& message : cases) {
    EXPECT_EQ(decode_message(encode_message(message.working_directory, message.arguments)), message)
        << message.working_directory;
  }
}

TEST(Message, DropsWhatHasNoSeparatorOrExceedsTheBounds) {
  // N NULs split the text after the separator into N + 1 pieces, so this holds one argument too
  // many. The last check in this test has one NUL less, which makes exactly kMaxArguments, and is
  // accepted.
  const std::string too_many_arguments = "/w\0\0"s + std::string(kMaxArguments, '\0');
  const std::string cases[] = {
      "/w\0dovra"s,  // no separator
      ""s,
      "/w\0\0"s + std::string(kMaxMessageBytes, 'a'),
      too_many_arguments,
  };
  for (const auto& bytes : cases) {
    EXPECT_FALSE(decode_message(bytes).has_value())
        << ::testing::PrintToString(bytes.substr(0, 16));
  }
  EXPECT_TRUE(decode_message("/w\0\0"s + std::string(kMaxArguments - 1, '\0')).has_value());
}

// One piece that is not UTF-8 is left out and counted; the good ones still arrive.
TEST(Message, SkipsPiecesThatAreNotUtf8AndKeepsTheOthers) {
  const std::string link = "dovra://open?path=/app/inbox";
  const struct {
    std::string bytes;
    // The last two fields are the number of arguments left out and whether the folder was
    // unusable. A bad folder sets the flag but does not add to the count.
    Message expected;
  } cases[] = {
      {"/w\0\0dovra\0\xc3\0"s + link,  // truncated sequence
       {"/w", {"dovra", link}, 1, false}},
      {"/w\0\0dovra\0\xc0\xaf\0"s + link + "\0\xed\xa0\x80"s,  // overlong "/", surrogate
       {"/w", {"dovra", link}, 2, false}},
      {"/w\0\0\xf4\x90\x80\x80\0"s + link,  // past U+10FFFF, in the program path's place
       {"/w", {link}, 1, false}},
      {"/w\xff\0\0dovra\0"s + link,  // the folder: sent as unknown
       {"", {"dovra", link}, 0, true}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_message(c.bytes), c.expected) << ::testing::PrintToString(c.bytes);
  }
}

TEST(Message, LeavesOutArgumentsPastTheBoundsButKeepsTheLaunch) {
  std::vector<std::string> arguments{"dovra"};
  // These come to 160,000 bytes. The encoder has to cut the list itself, because decode_message
  // refuses a message over the size bound as a whole.
  for (int i = 0; i < 40; ++i) arguments.push_back(std::string(4000, 'x'));
  auto decoded = decode_message(encode_message("/w", arguments));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->arguments.front(), "dovra");
  EXPECT_LT(decoded->arguments.size(), arguments.size());
  EXPECT_GT(decoded->arguments.size(), 10u);

  std::vector<std::string> many(kMaxArguments + 10, "a");
  decoded = decode_message(encode_message("/w", many));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->arguments.size(), kMaxArguments);
}

class CurrentDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::filesystem::current_path();
    root_ = std::filesystem::temp_directory_path() / ("dovra-cwd-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root_);
  }
  void TearDown() override {
    // Leave root_ before deleting it, or later tests in this process would start in a folder that
    // is gone.
    std::filesystem::current_path(saved_);
    std::filesystem::remove_all(root_);
  }
  std::filesystem::path saved_;
  std::filesystem::path root_;
};

TEST_F(CurrentDirectory, IsSentWhenUtf8) {
  const auto folder = root_ / "Grüße";
  std::filesystem::create_directories(folder);
  std::filesystem::current_path(folder);
  EXPECT_EQ(current_directory_for_message(), folder.string());
}

TEST_F(CurrentDirectory, IsEmptyWhenNotUtf8OrUnreadable) {
  // The byte E9 opens a three-byte UTF-8 sequence that never comes, yet Linux takes it in a file
  // name.
  const auto latin1 = root_ / "caf\xe9";
  std::filesystem::create_directories(latin1);
  std::filesystem::current_path(latin1);
  EXPECT_EQ(current_directory_for_message(), "");

  const auto removed = root_ / "gone";
  std::filesystem::create_directories(removed);
  std::filesystem::current_path(removed);
  // Linux lets a process remove its own empty current folder. Asking for the path then fails, and
  // that has to give an empty string.
  std::filesystem::remove(removed);
  EXPECT_EQ(current_directory_for_message(), "");
}

}  // namespace
}  // namespace dovra::platform::single_instance
