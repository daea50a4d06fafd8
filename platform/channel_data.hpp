#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace dovra::platform {

// Data the shell has addressed to one web view, waiting for that web view's page to fetch it
// with the channel-data request. The request skips the access check, so it must never hand a
// page anything addressed elsewhere: each entry names its web view, is taken once, and an id
// is never reused.
class ChannelData {
 public:
  // Keeps JSON text for the web view; returns the id its page fetches it by.
  std::uint64_t address(std::string web_view_label, std::string json);
  // The entry's JSON when it was addressed to this web view; it is then gone.
  std::optional<std::string> take(std::string_view web_view_label, std::uint64_t id);

 private:
  struct Entry {
    std::string web_view_label;
    std::string json;
  };
  std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, Entry> entries_;
};

}  // namespace dovra::platform
