/*
 * Writes saved window states as JSON text by hand and reads them back through nlohmann::json.
 * Decoding parses the whole text, brings each entry into a fixed order of ten members, then checks
 * the type and range of their values. The order in append_state, kMemberOrder and the indices in
 * decode_state must stay in step, because an entry in array form has no names to go by.
 */
#include "platform/services/window_state/state_file_format.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

namespace dovra::platform::window_state {

namespace {

using Json = nlohmann::json;

std::string quoted(const std::string& text) {
  // Labels come from the platform; escape them as JSON would and never fail on bad UTF-8.
  return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string_view boolean(bool value) { return value ? "true" : "false"; }

void append_state(std::string& out, const SavedWindowState& state) {
  const std::string indent = "    ";
  // The last member takes no comma, since JSON allows none before a closing brace.
  auto member = [&](std::string_view name, const std::string& value, bool last = false) {
    out += indent;
    out += '"';
    out += name;
    out += "\": ";
    out += value;
    out += last ? "\n" : ",\n";
  };
  out += "{\n";
  member("width", std::to_string(state.width));
  member("height", std::to_string(state.height));
  member("x", std::to_string(state.x));
  member("y", std::to_string(state.y));
  member("prev_x", std::to_string(state.prev_x));
  member("prev_y", std::to_string(state.prev_y));
  member("maximized", std::string(boolean(state.maximized)));
  member("visible", std::string(boolean(state.visible)));
  member("decorated", std::string(boolean(state.decorated)));
  member("fullscreen", std::string(boolean(state.fullscreen)), true);
  // No newline follows, because encode_state_file continues with either a comma or the end of the
  // file.
  out += "  }";
}

// Refuses a number that does not fit instead of cutting it down, and writes to out only on
// success.
template <class Int>
bool read_integer(const Json& value, Int& out) {
  // This test must come first, because is_number_integer is also true for unsigned values. Read as
  // a signed 64-bit number, 18446744073709551615 would become -1 and pass as a coordinate.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) return false;
    out = static_cast<Int>(number);
    return true;
  }
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    // Parsed negative numbers arrive here: -1 is refused for a width, whose minimum is 0, but
    // accepted for x.
    if (number < static_cast<std::int64_t>(std::numeric_limits<Int>::min()) ||
        number > static_cast<std::int64_t>(std::numeric_limits<Int>::max())) {
      return false;
    }
    out = static_cast<Int>(number);
    return true;
  }
  return false;  // fractions, strings, null, ...
}

bool read_boolean(const Json& value, bool& out) {
  // There is no conversion from other types, so 1 or "true" in quotes is refused.
  if (!value.is_boolean()) return false;
  out = value.get<bool>();
  return true;
}

constexpr std::array<const char*, 10> kMemberOrder = {
    "width",  "height",    "x",       "y",         "prev_x",
    "prev_y", "maximized", "visible", "decorated", "fullscreen"};

// The ten values in file order, from either accepted form.
std::optional<std::array<const Json*, 10>> members_in_order(const Json& value) {
  // The pointers refer into value and hold only as long as it does; decode_state copies the
  // numbers out before returning.
  std::array<const Json*, 10> members{};
  if (value.is_array()) {
    if (value.size() != members.size()) return std::nullopt;
    for (std::size_t i = 0; i < members.size(); ++i) members[i] = &value[i];
    return members;
  }
  if (value.is_object()) {
    for (std::size_t i = 0; i < members.size(); ++i) {
      const auto found = value.find(kMemberOrder[i]);
      // A missing member rejects the entry; it does not fall back to a default.
      if (found == value.end()) return std::nullopt;
      members[i] = &*found;
    }
    return members;
  }
  return std::nullopt;
}

std::optional<SavedWindowState> decode_state(const Json& value) {
  const auto members = members_in_order(value);
  if (!members) return std::nullopt;
  const auto& m = *members;
  SavedWindowState state;
  // Evaluation stops at the first value that fails. The state may be partly filled by then, so it
  // is dropped as a whole.
  const bool ok = read_integer(*m[0], state.width) && read_integer(*m[1], state.height) &&
                  read_integer(*m[2], state.x) && read_integer(*m[3], state.y) &&
                  read_integer(*m[4], state.prev_x) && read_integer(*m[5], state.prev_y) &&
                  read_boolean(*m[6], state.maximized) && read_boolean(*m[7], state.visible) &&
                  read_boolean(*m[8], state.decorated) && read_boolean(*m[9], state.fullscreen);
  if (!ok) return std::nullopt;
  return state;
}

}  // namespace

std::string encode_state_file(const SavedStates& states) {
  // Without this case an empty map would come out as braces with a blank line between them.
  if (states.empty()) return "{}";
  std::string out = "{\n";
  bool first = true;
  for (const auto& [label, state] : states) {
    // The comma goes in front of every entry but the first, so none is left after the last.
    if (!first) out += ",\n";
    first = false;
    out += "  ";
    out += quoted(label);
    out += ": ";
    append_state(out, state);
  }
  out += "\n}";
  return out;
}

std::optional<SavedStates> decode_state_file(std::string_view text) {
  const Json document = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  // An empty object passes and gives an empty map, which is different from the empty optional for
  // unreadable text.
  if (!document.is_object()) return std::nullopt;  // parse errors come back as "discarded"
  SavedStates states;
  for (const auto& [label, value] : document.items()) {
    auto state = decode_state(value);
    if (!state) return std::nullopt;
    states.emplace(label, *state);
  }
  return states;
}

}  // namespace dovra::platform::window_state
