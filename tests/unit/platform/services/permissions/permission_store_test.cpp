/*
 * Checks that remembered permission answers come back from a file unchanged, and that reading
 * tells bad files from absent ones. A missing file gives an empty result, a file of the wrong
 * shape gives an error, and a well-formed file with unknown entries gives just the entries that
 * are understood. The tests write text through the fixture and read it back from file_.
 */
#include "platform/services/permissions/permission_store.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "tests/unit/config_file_test.hpp"

namespace dovra::platform::permissions {
namespace {

namespace fs = std::filesystem;

class PermissionStore : public unit_test::ConfigFileTest {
 protected:
  PermissionStore() : ConfigFileTest(kPermissionsFileName) {}
};

TEST_F(PermissionStore, AnswersSurviveAWriteAndARead) {
  const RememberedAnswers answers{
      {"https://svc.example",
       {{PermissionKind::notifications, Answer::allow}, {PermissionKind::camera, Answer::deny}}},
  };
  write(serialize_remembered_answers(answers));
  auto read = read_remembered_answers(file_);
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_EQ(*read, answers);
}

TEST_F(PermissionStore, AMissingFileRemembersNothing) {
  auto read = read_remembered_answers(file_);
  ASSERT_TRUE(read.ok());
  EXPECT_TRUE(read->empty());
}

TEST_F(PermissionStore, HostileFilesAreErrorsNotGrants) {
  // The sixth text lacks its outer closing brace, and the last is one byte longer than
  // kMaxPermissionsBytes.
  const std::string cases[] = {
      "",
      "null",
      R"(["https://svc.example"])",
      R"({"https://svc.example": "allow"})",
      R"({"https://svc.example": ["notifications"]})",
      R"({"https://svc.example": {"notifications": "allow"})",
      std::string(kMaxPermissionsBytes + 1, ' '),
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text.substr(0, 40));
    write(text);
    EXPECT_FALSE(read_remembered_answers(file_).ok());
  }
}

TEST_F(PermissionStore, UnknownKindsAndAnswersAreSkipped) {
  // Here camera has a boolean, microphone differs in letter case and teleport is no known kind.
  // Such an entry costs only itself, so two of the five remain.
  write(R"({"https://svc.example": {"notifications": "allow", "camera": true,
            "microphone": "ALLOW", "teleport": "allow", "geolocation": "deny"}})");
  auto read = read_remembered_answers(file_);
  ASSERT_TRUE(read.ok());
  const RememberedAnswers expected{
      {"https://svc.example",
       {{PermissionKind::notifications, Answer::allow},
        {PermissionKind::geolocation, Answer::deny}}},
  };
  EXPECT_EQ(*read, expected);
}

}  // namespace
}  // namespace dovra::platform::permissions
