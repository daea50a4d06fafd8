#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dovra::platform::permissions {

// What a page can ask the user for.
enum class PermissionKind {
  notifications,
  geolocation,
  camera,
  microphone,
  screen_sharing,
  clipboard_read,
  media_keys,
  pointer_lock,
  device_info,
};

enum class Answer { allow, deny };
enum class Verdict { allow, deny, ask };

// The name in the remembered-answers file ("notifications", "camera", ...).
std::string_view kind_name(PermissionKind kind);
std::optional<PermissionKind> kind_from_name(std::string_view name);
// Completes "<origin> wants to ..." in the question put to the user.
std::string_view kind_purpose(PermissionKind kind);
// The kind as the Permissions window lists it: "Notifications", "Location", "Camera", ...
std::string_view kind_label(PermissionKind kind);
// An origin as a person reads it: the host (and a port other than the default) of an https
// origin; other origins keep their scheme, so an unencrypted one shows as such.
std::string readable_origin(std::string_view origin);
// The purposes of several kinds in one phrase: "use your camera and use your microphone".
std::string purposes(const std::vector<PermissionKind>& kinds);
// The kind behind a name of navigator.permissions.query; the other names keep the engine's
// own answer.
std::optional<PermissionKind> kind_of_query(std::string_view name);

// Remembered answers by origin (ASCII serialisation), then by kind.
using RememberedAnswers = std::map<std::string, std::map<PermissionKind, Answer>>;

struct PermissionAsk {
  // The ASCII serialisation of the asking document's origin; "null" or empty when unknown.
  std::string origin;
  // Whether the request comes from the window's top-level document.
  bool top_frame = true;
  // One request may need several kinds (a camera with its microphone).
  std::vector<PermissionKind> kinds;
};

// Only the service's own pages, in the top-level frame, are ever allowed or asked; any other
// origin or frame is denied without asking. For the service: a remembered refusal of any kind
// denies, remembered grants of every kind allow, anything else is asked.
Verdict decide_permission(std::string_view service_origin, const PermissionAsk& ask,
                          const RememberedAnswers& remembered);

// Records the user's answer for every kind of the request.
void remember_answer(RememberedAnswers& remembered, const PermissionAsk& ask, Answer answer);

}  // namespace dovra::platform::permissions
