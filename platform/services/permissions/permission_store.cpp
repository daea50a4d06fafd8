/*
 * Converts remembered permission answers between the in-memory map and JSON text, and reads them
 * from a settings file through the same parser. Wrong structure fails the whole parse, while a
 * single unknown kind or answer is passed over. Both directions take kind names from the policy's
 * table, so what is serialized can be parsed again.
 */
#include "platform/services/permissions/permission_store.hpp"

#include <nlohmann/json.hpp>

#include "platform/settings_file/settings_file.hpp"

namespace dovra::platform::permissions {
namespace {

std::optional<Answer> answer_from_name(const nlohmann::json& value) {
  // The type is checked first because get_ref raises an error on a value that is not a string.
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  if (text == "allow") return Answer::allow;
  if (text == "deny") return Answer::deny;
  return std::nullopt;
}

}  // namespace

Result<RememberedAnswers> parse_remembered_answers(std::string_view text) {
  // With exceptions off, malformed text comes back as a discarded value, which the next test turns
  // into an error result.
  const auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded() || !json.is_object()) {
    return make_error("the remembered permissions are not a JSON object");
  }
  RememberedAnswers answers;
  for (const auto& [origin, kinds] : json.items()) {
    if (!kinds.is_object()) {
      return make_error("the remembered permissions of " + origin + " are not an object");
    }
    for (const auto& [name, value] : kinds.items()) {
      const auto kind = kind_from_name(name);
      const auto answer = answer_from_name(value);
      // The origin's entry is created only with a valid pair, so an origin with nothing recognized
      // does not appear in the result.
      if (kind && answer) answers[origin][*kind] = *answer;
    }
  }
  return answers;
}

std::string serialize_remembered_answers(const RememberedAnswers& answers) {
  nlohmann::json json = nlohmann::json::object();
  for (const auto& [origin, kinds] : answers) {
    auto& entry = json[origin] = nlohmann::json::object();
    for (const auto& [kind, answer] : kinds) {
      entry[std::string(kind_name(kind))] = answer == Answer::allow ? "allow" : "deny";
    }
  }
  return json.dump(2) + "\n";
}

Result<RememberedAnswers> read_remembered_answers(const std::filesystem::path& path) {
  return settings::read_settings_file<RememberedAnswers>(path, kMaxPermissionsBytes,
                                                         parse_remembered_answers);
}

}  // namespace dovra::platform::permissions
