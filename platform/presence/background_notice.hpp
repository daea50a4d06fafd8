#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace dovra::platform::presence {

// How the running shell stays in reach when its main window is closed.
enum class Presence {
  tray,  // a tray host on the desktop took the shell's tray item
  none,  // no tray: closing the main window leaves nothing on screen
};

// The tray counts only when the desktop's tray watcher is there, reports a host that shows
// items, and took the shell's item.
Presence choose_presence(bool watcher_present, bool host_registered, bool item_registered);

// Whether closing the main window should say that the shell keeps running: only where there
// is no tray, and only once for the user (across restarts).
bool should_show_background_notice(Presence presence, bool shown_before);

// The flag file, in the settings folder, that remembers the notice was shown.
inline constexpr std::string_view kBackgroundNoticeFileName = "background-notice.json";
inline constexpr std::size_t kMaxBackgroundNoticeBytes = 4 * 1024;
// {"shown":true}; any other object means not shown; anything else is an error.
Result<bool> parse_background_notice(std::string_view text);
std::string serialize_background_notice(bool shown);

struct NoticeText {
  std::string summary;
  std::string body;
};
// What the notice says: that the shell keeps running for notifications, how to bring it
// back and how to quit.
NoticeText background_notice_text(std::string_view product);

}  // namespace dovra::platform::presence
