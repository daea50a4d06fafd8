#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/folders/user_folders.hpp"
#include "support/glib/gobject_ptr.hpp"

namespace dovra::platform::gtk {

struct WebsiteDataFolders {
  std::filesystem::path data;   // storage and cookies
  std::filesystem::path cache;  // caches that may be thrown away
};

// <XDG data home>/<bundle id> and <XDG cache home>/<bundle id>; nothing without a home folder.
std::optional<WebsiteDataFolders> website_data_folders(const EnvironmentLookup& env,
                                                       std::string_view bundle_identifier);

// The memory a web process may use, in MiB: a quarter of the machine's memory, at least
// 1 GiB and at most 4 GiB. A process above it is ended and its window treats that like a crash.
unsigned web_process_memory_limit_mib(std::uint64_t physical_memory_bytes);

// How much memory a web process may use and how often the engine looks.
struct WebProcessMemory {
  unsigned limit_mib = 0;
  double poll_seconds = 0;
};
// The limit of web_process_memory_limit_mib for this machine; polled every few seconds, so a
// page that allocates without end is stopped within seconds.
WebProcessMemory default_web_process_memory();

// The process's web context. With folders, cookies and storage persist there, so a login
// survives a restart; without them the data lives in memory only.
glib::GObjectPtr<WebKitWebContext> make_web_context(
    const std::optional<WebsiteDataFolders>& folders,
    WebProcessMemory memory = default_web_process_memory());

}  // namespace dovra::platform::gtk
