/*
 * Chooses where web data lives and how much memory a web process may use, then builds the WebKit
 * context from both. make_web_context picks a persistent or an ephemeral data manager, and
 * context_with joins it to the memory limits. The default limits come from the machine's physical
 * memory.
 */
#include "platform/gtk/website_data.hpp"

#include <glib/gstdio.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

namespace dovra::platform::gtk {

std::optional<WebsiteDataFolders> website_data_folders(const EnvironmentLookup& env,
                                                       std::string_view bundle_identifier) {
  auto data_home = xdg_data_home(env);
  auto cache_home = xdg_cache_home(env);
  // Both folders are needed; with either one unknown there is no half-persistent setup.
  if (!data_home || !cache_home) return std::nullopt;
  return WebsiteDataFolders{*data_home / bundle_identifier, *cache_home / bundle_identifier};
}

namespace {

std::uint64_t physical_memory_bytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  // sysconf reports failure as -1; the 0 returned here is later raised to the minimum limit.
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

// The memory settings are copied into the context, so the local ones may be freed on return. The
// context also keeps its own reference to the manager.
glib::GObjectPtr<WebKitWebContext> context_with(WebKitWebsiteDataManager* manager,
                                                WebProcessMemory limits) {
  std::unique_ptr<WebKitMemoryPressureSettings, decltype(&webkit_memory_pressure_settings_free)>
      memory(webkit_memory_pressure_settings_new(), webkit_memory_pressure_settings_free);
  webkit_memory_pressure_settings_set_memory_limit(memory.get(), limits.limit_mib);
  // The engine frees what it can as the limit nears; a process beyond it is ended.
  webkit_memory_pressure_settings_set_kill_threshold(memory.get(), 1.0);
  webkit_memory_pressure_settings_set_poll_interval(memory.get(), limits.poll_seconds);
  return glib::GObjectPtr<WebKitWebContext>::adopt(
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                                      "memory-pressure-settings", memory.get(), nullptr)));
}

}  // namespace

WebProcessMemory default_web_process_memory() {
  return {.limit_mib = web_process_memory_limit_mib(physical_memory_bytes()), .poll_seconds = 5};
}

unsigned web_process_memory_limit_mib(std::uint64_t physical_memory_bytes) {
  constexpr std::uint64_t kMinimum = 1024;
  constexpr std::uint64_t kMaximum = 4096;
  // 8 GiB gives 2048 MiB; 2 GiB gives 512, raised to 1024; 32 GiB gives 8192, cut to 4096.
  // Clamping before the cast keeps the value within unsigned.
  return static_cast<unsigned>(
      std::clamp<std::uint64_t>(physical_memory_bytes / 4 / (1024 * 1024), kMinimum, kMaximum));
}

glib::GObjectPtr<WebKitWebContext> make_web_context(
    const std::optional<WebsiteDataFolders>& folders, WebProcessMemory memory) {
  if (!folders) {
    auto manager = glib::GObjectPtr<WebKitWebsiteDataManager>::adopt(
        webkit_website_data_manager_new_ephemeral());
    return context_with(manager.get(), memory);
  }

  auto manager = glib::GObjectPtr<WebKitWebsiteDataManager>::adopt(
      webkit_website_data_manager_new("base-data-directory", folders->data.c_str(),
                                      "base-cache-directory", folders->cache.c_str(), nullptr));
  auto context = context_with(manager.get(), memory);

  // Cookies are kept in memory only unless given a file; the folder must exist for it.
  g_mkdir_with_parents(folders->data.c_str(), 0700);
  // The cookie file is set before the context is handed out, so no caller can load a page with it
  // beforehand.
  auto cookies = (folders->data / "cookies.sqlite").string();
  webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context.get()),
                                               cookies.c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  return context;
}

}  // namespace dovra::platform::gtk
