/*
 * Files JSON text under a rising id and moves it out on a matching take, both under one mutex.
 */
#include "platform/channel_data.hpp"

#include <utility>

namespace dovra::platform {

std::uint64_t ChannelData::address(std::string web_view_label, std::string json) {
  const std::lock_guard lock(mutex_);
  const std::uint64_t id = next_id_++;
  entries_.emplace(id, Entry{std::move(web_view_label), std::move(json)});
  return id;
}

std::optional<std::string> ChannelData::take(std::string_view web_view_label, std::uint64_t id) {
  const std::lock_guard lock(mutex_);
  auto entry = entries_.find(id);
  // A wrong label gets the same answer as an unknown id, and the entry stays for its own web view.
  if (entry == entries_.end() || entry->second.web_view_label != web_view_label) {
    return std::nullopt;
  }
  // Moved out first, since erasing destroys the entry.
  std::string json = std::move(entry->second.json);
  entries_.erase(entry);
  return json;
}

}  // namespace dovra::platform
