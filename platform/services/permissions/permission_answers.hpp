#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/services/permissions/permission_policy.hpp"
#include "platform/settings_file/settings_writer.hpp"

namespace dovra::platform::permissions {

// The user's answers to the pages' permission requests: each request decided by the policy,
// each answer remembered in the permissions file. Main thread only; the file is written by
// the writer, never on the calling thread.
class PermissionAnswers {
 public:
  // file: none keeps the answers for this run only. A file that cannot be read or trusted is
  // logged and nothing is granted from it: the user is asked again.
  PermissionAnswers(std::optional<std::filesystem::path> file,
                    std::shared_ptr<settings::SettingsWriter> writer);

  Verdict decide(std::string_view service_origin, const PermissionAsk& ask) const;
  // The user's answer to the question; none (the question closed without one) refuses this
  // time and asks again the next time.
  void answered(const PermissionAsk& ask, std::optional<Answer> answer);

  // The remembered notification answers of the service origins (ASCII serialisations), for
  // new web processes.
  struct Notifications {
    std::vector<std::string> allowed;
    std::vector<std::string> denied;
  };
  Notifications notification_answers(const std::set<std::string>& service_origins) const;

  // Every remembered answer, for the user to review.
  const RememberedAnswers& remembered() const { return remembered_; }
  // The user changed a remembered answer; none forgets it, so the service is asked again.
  // Applies at once and is saved like an answer.
  void change(const std::string& origin, PermissionKind kind, std::optional<Answer> answer);

 private:
  void save();

  std::optional<std::filesystem::path> file_;
  std::shared_ptr<settings::SettingsWriter> writer_;
  RememberedAnswers remembered_;
};

}  // namespace dovra::platform::permissions
