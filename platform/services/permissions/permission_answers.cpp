/*
 * Keeps the remembered permission answers in memory and decides requests from them. The file is
 * read once, at construction; after that the map is the source, and a new or changed answer goes
 * into it first and is then saved as a whole. The next decision therefore sees an answer without
 * waiting for the disk, and a failed write is logged but leaves the answer in force.
 */
#include "platform/services/permissions/permission_answers.hpp"

#include <utility>

#include "platform/services/permissions/permission_store.hpp"
#include "platform/settings_file/settings_file.hpp"
#include "support/log/log.hpp"
#include "support/log/targets.hpp"

namespace dovra::platform::permissions {

PermissionAnswers::PermissionAnswers(std::optional<std::filesystem::path> file,
                                     std::shared_ptr<settings::SettingsWriter> writer)
    : file_(std::move(file)), writer_(std::move(writer)) {
  // Nothing is granted from a file that cannot be trusted; the user is asked again.
  if (file_) {
    remembered_ = settings::or_defaults(read_remembered_answers(*file_), log::target::permissions,
                                        "the remembered permissions are ignored");
  }
}

Verdict PermissionAnswers::decide(std::string_view service_origin, const PermissionAsk& ask) const {
  return decide_permission(service_origin, ask, remembered_);
}

void PermissionAnswers::answered(const PermissionAsk& ask, std::optional<Answer> answer) {
  // An empty answer is not equal to allow, so a closed question logs as "may not use your camera
  // this time".
  log::write(log::Level::info, log::target::permissions,
             ask.origin + (answer == Answer::allow ? " may " : " may not ") + purposes(ask.kinds) +
                 (answer ? "" : " this time"));
  if (!answer) return;
  remember_answer(remembered_, ask, *answer);
  save();
}

void PermissionAnswers::change(const std::string& origin, PermissionKind kind,
                               std::optional<Answer> answer) {
  if (answer) {
    remembered_[origin][kind] = *answer;
  } else if (auto found = remembered_.find(origin); found != remembered_.end()) {
    // An origin whose last kind is forgotten is removed too, so no empty entry is left in the map
    // or the saved text.
    found->second.erase(kind);
    if (found->second.empty()) remembered_.erase(found);
  }
  log::write(log::Level::info, log::target::permissions,
             "changed in Permissions: " + origin + " " + std::string(kind_name(kind)) + " " +
                 (answer ? (*answer == Answer::allow ? "allow" : "deny") : "forgotten"));
  save();
}

void PermissionAnswers::save() {
  if (!file_ || !writer_) return;
  // The text is built here on the calling thread, so the writer never reads the map. The callback
  // captures nothing and does not depend on this object's lifetime.
  writer_->write(*file_, serialize_remembered_answers(remembered_), [](const Error& error) {
    log::write(log::Level::error, log::target::permissions,
               "could not remember the permission answers: " + error.message);
  });
}

PermissionAnswers::Notifications PermissionAnswers::notification_answers(
    const std::set<std::string>& service_origins) const {
  Notifications answers;
  for (const auto& origin : service_origins) {
    // The policy would deny these origins and so list them as denied; skipping them keeps them out
    // of both lists.
    if (origin.empty() || origin == "null") continue;
    // Asking as the service itself in the top frame passes the policy's origin and frame checks,
    // so only the remembered answer decides. An origin without one gets "ask" and goes into
    // neither list.
    const PermissionAsk ask{origin, true, {PermissionKind::notifications}};
    switch (decide(origin, ask)) {
      case Verdict::allow:
        answers.allowed.push_back(origin);
        break;
      case Verdict::deny:
        answers.denied.push_back(origin);
        break;
      case Verdict::ask:
        break;
    }
  }
  return answers;
}

}  // namespace dovra::platform::permissions
