#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace dovra::platform::gtk {

// Registers a message handler with reply under `name` in `world` (none: the page's own) and
// connects `callback` to its messages with `data`, which the connection owns and deletes.
// False, and `data` deleted, when the name is taken.
template <typename Data>
bool connect_message_handler(WebKitUserContentManager* manager, const std::string& name,
                             const char* world, GCallback callback, Data* data) {
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(manager, name.c_str(),
                                                                              world)) {
    delete data;
    return false;
  }
  const std::string signal = "script-message-with-reply-received::" + name;
  g_signal_connect_data(
      manager, signal.c_str(), callback, data,
      [](gpointer owned, GClosure*) { delete static_cast<Data*>(owned); }, GConnectFlags{});
  return true;
}

// Adds a script run at document start in `world` (none: the page's own).
inline void add_document_start_script(WebKitUserContentManager* manager, const std::string& source,
                                      WebKitUserContentInjectedFrames frames, const char* world) {
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(source.c_str(), frames,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                               nullptr, nullptr)
            : webkit_user_script_new(source.c_str(), frames,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

}  // namespace dovra::platform::gtk
