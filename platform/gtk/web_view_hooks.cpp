/*
 * Ties a set of hooks to a web view's lifetime by storing a heap-allocated shared pointer as
 * object data, which hooks_of copies out for its callers.
 */
#include "platform/gtk/web_view_hooks.hpp"

namespace dovra::platform::gtk {
namespace {

constexpr const char* kHooksKey = "dovra-web-view-hooks";

using SharedHooks = std::shared_ptr<const WebViewHooks>;

}  // namespace

void attach_hooks(WebKitWebView* view, std::shared_ptr<const WebViewHooks> hooks) {
  // Attaching again replaces the earlier hooks; GObject deletes the old holder.
  g_object_set_data_full(G_OBJECT(view), kHooksKey, new SharedHooks(std::move(hooks)),
                         [](gpointer data) { delete static_cast<SharedHooks*>(data); });
}

std::shared_ptr<const WebViewHooks> hooks_of(WebKitWebView* view) {
  if (!view) return nullptr;
  auto* hooks = static_cast<SharedHooks*>(g_object_get_data(G_OBJECT(view), kHooksKey));
  return hooks ? *hooks : nullptr;
}

}  // namespace dovra::platform::gtk
