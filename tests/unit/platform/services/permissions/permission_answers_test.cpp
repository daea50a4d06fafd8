/*
 * Checks that permission answers take effect at once and are still there after a restart. A run of
 * the shell is played by a PermissionAnswers object built from the fixture's file, and the runs
 * share one writer. Tests answer, change or forget a permission in one run, then build the next
 * and ask it for verdicts. Two more tests write the file by hand, one with broken text and one to
 * check the lists given to web processes.
 */
#include "platform/services/permissions/permission_answers.hpp"

#include <gtest/gtest.h>

#include "platform/services/permissions/permission_store.hpp"
#include "tests/unit/config_file_test.hpp"

namespace dovra::platform::permissions {
namespace {

constexpr std::string_view kService = "https://svc.example";
using K = PermissionKind;

class PermissionAnswersTest : public unit_test::ConfigFileTest {
 protected:
  PermissionAnswersTest() : ConfigFileTest(kPermissionsFileName) {}

  // The answers as one run of the shell has them; the run's writes are on disk when it ends.
  std::shared_ptr<settings::SettingsWriter> writer_ = std::make_shared<settings::SettingsWriter>();
  // The flush must come first: it puts the earlier run's changes in the file before the new object
  // is built from it.
  PermissionAnswers next_run() {
    writer_->flush();
    return PermissionAnswers(file_, writer_);
  }
  static PermissionAsk ask(std::vector<K> kinds) { return {std::string(kService), true, kinds}; }
};

TEST_F(PermissionAnswersTest, AnAnswerCountsAtOnceAndInTheNextRun) {
  auto first = next_run();
  EXPECT_EQ(first.decide(kService, ask({K::camera, K::microphone})), Verdict::ask);
  first.answered(ask({K::camera, K::microphone}), Answer::allow);
  first.answered(ask({K::geolocation}), Answer::deny);
  // Closing the question without an answer refuses this time only.
  first.answered(ask({K::notifications}), std::nullopt);
  // Camera was answered together with the microphone but is asked for alone here, so an answer has
  // to be kept by kind, not by question.
  EXPECT_EQ(first.decide(kService, ask({K::camera})), Verdict::allow);

  auto second = next_run();
  EXPECT_EQ(second.decide(kService, ask({K::camera, K::microphone})), Verdict::allow);
  EXPECT_EQ(second.decide(kService, ask({K::geolocation})), Verdict::deny);
  EXPECT_EQ(second.decide(kService, ask({K::notifications})), Verdict::ask);
  // The policy still rules: another origin is never granted what the service was.
  EXPECT_EQ(second.decide(kService, {"https://other.example", true, {K::camera}}), Verdict::deny);
}

TEST_F(PermissionAnswersTest, AChangedOrForgottenAnswerCountsAtOnceAndInTheNextRun) {
  auto first = next_run();
  first.answered(ask({K::camera, K::microphone}), Answer::allow);
  first.answered(ask({K::notifications}), Answer::deny);

  first.change(std::string(kService), K::camera, Answer::deny);
  first.change(std::string(kService), K::notifications, std::nullopt);
  // Forgetting what was never answered changes nothing.
  first.change("https://other.example", K::camera, std::nullopt);
  // Changing one kind leaves its neighbours alone: camera goes to deny while the microphone,
  // allowed in the same question, stays allowed. The forgotten kind is asked about again.
  EXPECT_EQ(first.decide(kService, ask({K::camera})), Verdict::deny);
  EXPECT_EQ(first.decide(kService, ask({K::microphone})), Verdict::allow);
  EXPECT_EQ(first.decide(kService, ask({K::notifications})), Verdict::ask);

  auto second = next_run();
  EXPECT_EQ(second.decide(kService, ask({K::camera})), Verdict::deny);
  EXPECT_EQ(second.decide(kService, ask({K::notifications})), Verdict::ask);
  // The last answer of a site forgotten: the site leaves the list.
  second.change(std::string(kService), K::camera, std::nullopt);
  second.change(std::string(kService), K::microphone, std::nullopt);
  // Notifications were forgotten in the first run and the other two kinds just now, so no entry
  // with an empty set of answers may remain.
  EXPECT_TRUE(second.remembered().empty());
  EXPECT_TRUE(next_run().remembered().empty());
}

TEST_F(PermissionAnswersTest, ABrokenFileGrantsNothing) {
  // The outer closing brace is left out, so the text is not valid JSON. The allow it plainly
  // contains must not count, and the user is asked again.
  write(R"({"https://svc.example": {"camera": "allow"})");
  EXPECT_EQ(next_run().decide(kService, ask({K::camera})), Verdict::ask);
}

TEST_F(PermissionAnswersTest, NewWebProcessesHearTheServicesNotificationAnswers) {
  const std::string denying = "https://denying.example";
  write(serialize_remembered_answers({
      {std::string(kService), {{K::notifications, Answer::allow}}},
      {denying, {{K::notifications, Answer::deny}}},
      {"https://not-a-service.example", {{K::notifications, Answer::allow}}},
  }));
  // The two lists cover the origins passed in. The new one has no stored answer and goes in
  // neither list, and the stored grant for not-a-service is left out because that origin is not
  // among them.
  const auto answers = next_run().notification_answers(
      {std::string(kService), denying, "https://new.example", "null", ""});
  EXPECT_EQ(answers.allowed, std::vector<std::string>{std::string(kService)});
  EXPECT_EQ(answers.denied, std::vector<std::string>{denying});
}

}  // namespace
}  // namespace dovra::platform::permissions
