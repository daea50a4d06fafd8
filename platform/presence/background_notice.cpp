/*
 * Decides whether closing the main window calls for a notice, words that notice, and converts the
 * remembered flag to and from JSON; the tray checks give a Presence, which with the flag settles
 * the question.
 */
#include "platform/presence/background_notice.hpp"

#include <nlohmann/json.hpp>

namespace dovra::platform::presence {

Presence choose_presence(bool watcher_present, bool host_registered, bool item_registered) {
  return watcher_present && host_registered && item_registered ? Presence::tray : Presence::none;
}

bool should_show_background_notice(Presence presence, bool shown_before) {
  return presence == Presence::none && !shown_before;
}

Result<bool> parse_background_notice(std::string_view text) {
  // With exceptions off, bad syntax gives a discarded value, which is not an object and so ends in
  // the same error.
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object()) return make_error("not a JSON object");
  const auto shown = json.find("shown");
  return shown != json.end() && shown->is_boolean() && shown->get<bool>();
}

std::string serialize_background_notice(bool shown) {
  // The inner braces make a key and value pair, so this is an object that parse_background_notice
  // reads back to the same bool.
  return nlohmann::json{{"shown", shown}}.dump() + "\n";
}

NoticeText background_notice_text(std::string_view product) {
  const std::string name(product);
  return {
      .summary = name + " is still running",
      .body = name +
              " keeps running in the background so that you get its notifications. "
              "To bring its window back, open " +
              name + " again from your applications. To quit, press Ctrl+Q in its window.",
  };
}

}  // namespace dovra::platform::presence
