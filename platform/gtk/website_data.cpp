#include "platform/gtk/website_data.hpp"

#include <glib/gstdio.h>

namespace dovra::platform::gtk {

std::optional<WebsiteDataFolders> website_data_folders(const EnvironmentLookup& env,
                                                       std::string_view bundle_identifier) {
  auto data_home = xdg_data_home(env);
  auto cache_home = xdg_cache_home(env);
  if (!data_home || !cache_home) return std::nullopt;
  return WebsiteDataFolders{*data_home / bundle_identifier, *cache_home / bundle_identifier};
}

glib::GObjectPtr<WebKitWebContext> make_web_context(
    const std::optional<WebsiteDataFolders>& folders) {
  if (!folders) {
    auto manager = glib::GObjectPtr<WebKitWebsiteDataManager>::adopt(
        webkit_website_data_manager_new_ephemeral());
    return glib::GObjectPtr<WebKitWebContext>::adopt(
        webkit_web_context_new_with_website_data_manager(manager.get()));
  }

  auto manager = glib::GObjectPtr<WebKitWebsiteDataManager>::adopt(
      webkit_website_data_manager_new("base-data-directory", folders->data.c_str(),
                                      "base-cache-directory", folders->cache.c_str(), nullptr));
  auto context = glib::GObjectPtr<WebKitWebContext>::adopt(
      webkit_web_context_new_with_website_data_manager(manager.get()));

  // Cookies are kept in memory only unless given a file; the folder must exist for it.
  g_mkdir_with_parents(folders->data.c_str(), 0700);
  auto cookies = (folders->data / "cookies.sqlite").string();
  webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context.get()),
                                               cookies.c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  return context;
}

}  // namespace dovra::platform::gtk
