#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/services/permissions/permission_policy.hpp"
#include "support/result.hpp"

namespace dovra::platform::permissions {

inline constexpr std::string_view kPermissionsFileName = "permissions.json";
inline constexpr std::size_t kMaxPermissionsBytes = 64 * 1024;

// JSON text: {"<origin>": {"notifications": "allow", "camera": "deny"}, ...}. Kinds or answers
// this version does not know are skipped (a later version may have written them); anything
// that is not such an object of objects is an error.
Result<RememberedAnswers> parse_remembered_answers(std::string_view text);
std::string serialize_remembered_answers(const RememberedAnswers& answers);

// A missing file remembers nothing; an unreadable or invalid one is an error.
Result<RememberedAnswers> read_remembered_answers(const std::filesystem::path& path);

}  // namespace dovra::platform::permissions
