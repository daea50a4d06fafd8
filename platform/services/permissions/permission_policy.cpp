/*
 * Decides permission requests from remembered answers and supplies the texts that name each kind.
 * The functions hold no state: the caller owns the map of answers, passes it to the decision, and
 * passes it again to record what the user replied. Names, purposes and labels come from one table,
 * which also turns the names in the saved file back into kinds.
 */
#include "platform/services/permissions/permission_policy.hpp"

#include <array>
#include <utility>

namespace dovra::platform::permissions {
namespace {

// The name is what the saved file holds, so renaming one makes answers stored under the old name
// unknown to the parser, which skips them. The purpose and label are only shown or logged.
struct KindText {
  PermissionKind kind;
  std::string_view name;
  std::string_view purpose;
  std::string_view label;
};

// Each enumerator needs a row here: a kind without one would get the notifications texts from
// text_of, and its answers would be saved under that name.
constexpr std::array<KindText, 9> kKinds{{
    {PermissionKind::notifications, "notifications", "show notifications", "Notifications"},
    {PermissionKind::geolocation, "geolocation", "know your location", "Location"},
    {PermissionKind::camera, "camera", "use your camera", "Camera"},
    {PermissionKind::microphone, "microphone", "use your microphone", "Microphone"},
    {PermissionKind::screen_sharing, "screen-sharing", "share your screen", "Screen sharing"},
    {PermissionKind::clipboard_read, "clipboard-read", "read your clipboard", "Clipboard"},
    {PermissionKind::media_keys, "media-keys", "play protected media", "Protected media"},
    {PermissionKind::pointer_lock, "pointer-lock", "lock and hide the mouse pointer",
     "Pointer lock"},
    {PermissionKind::device_info, "device-info", "see which cameras and microphones you have",
     "Cameras and microphones list"},
}};

const KindText& text_of(PermissionKind kind) {
  for (const auto& entry : kKinds) {
    if (entry.kind == kind) return entry;
  }
  return kKinds[0];  // unreachable: every kind is in the table
}

}  // namespace

std::string_view kind_name(PermissionKind kind) { return text_of(kind).name; }
std::string_view kind_purpose(PermissionKind kind) { return text_of(kind).purpose; }
std::string_view kind_label(PermissionKind kind) { return text_of(kind).label; }

std::string readable_origin(std::string_view origin) {
  constexpr std::string_view kSecure = "https://";
  if (origin.starts_with(kSecure)) origin.remove_prefix(kSecure.size());
  return std::string(origin);
}

std::optional<PermissionKind> kind_from_name(std::string_view name) {
  for (const auto& entry : kKinds) {
    if (entry.name == name) return entry.kind;
  }
  return std::nullopt;
}

std::string purposes(const std::vector<PermissionKind>& kinds) {
  std::string text;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    // The last joiner is "and", earlier ones are commas: camera, microphone and geolocation give
    // "use your camera, use your microphone and know your location". A single kind has no joiner.
    if (i > 0) text += i + 1 == kinds.size() ? " and " : ", ";
    text += kind_purpose(kinds[i]);
  }
  return text;
}

// A separate list from the table: kinds such as screen sharing have a name there but yield none
// here.
std::optional<PermissionKind> kind_of_query(std::string_view name) {
  if (name == "notifications") return PermissionKind::notifications;
  if (name == "geolocation") return PermissionKind::geolocation;
  if (name == "camera") return PermissionKind::camera;
  if (name == "microphone") return PermissionKind::microphone;
  if (name == "clipboard-read") return PermissionKind::clipboard_read;
  return std::nullopt;
}

Verdict decide_permission(std::string_view service_origin, const PermissionAsk& ask,
                          const RememberedAnswers& remembered) {
  // An opaque origin serialises as "null" and is never the service's.
  if (service_origin.empty() || service_origin == "null" || ask.origin != service_origin ||
      !ask.top_frame || ask.kinds.empty()) {
    // An empty list of kinds has to stop here, because the loop below would not run and an origin
    // with remembered answers would get allow.
    return Verdict::deny;
  }
  const auto found = remembered.find(ask.origin);
  if (found == remembered.end()) return Verdict::ask;
  bool all_allowed = true;
  for (PermissionKind kind : ask.kinds) {
    const auto answer = found->second.find(kind);
    if (answer == found->second.end()) {
      // The loop goes on after a missing answer because a later refusal outweighs it: camera
      // unanswered and microphone denied gives deny, while camera allowed and microphone
      // unanswered gives ask.
      all_allowed = false;
    } else if (answer->second == Answer::deny) {
      return Verdict::deny;
    }
  }
  return all_allowed ? Verdict::allow : Verdict::ask;
}

void remember_answer(RememberedAnswers& remembered, const PermissionAsk& ask, Answer answer) {
  // Earlier answers for the same kinds are overwritten. Each kind is stored by itself, so allowing
  // camera with microphone also settles a later request for the camera alone.
  auto& answers = remembered[ask.origin];
  for (PermissionKind kind : ask.kinds) answers[kind] = answer;
}

}  // namespace dovra::platform::permissions
