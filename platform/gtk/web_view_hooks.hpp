#pragma once

#include <webkit2/webkit2.h>

#include <memory>

#include "platform/window_description.hpp"

namespace dovra::platform::gtk {

// The shell's hooks for one web view. They are attached to the view itself, so engine
// callbacks find them from the view alone, and a download keeps its own reference to them
// when it outlives its window.
struct WebViewHooks {
  NavigationHook on_navigation;
  NewWindowHook on_new_window;
  DownloadRequestedHook on_download_requested;
  DownloadFinishedHook on_download_finished;
  DownloadFileHook open_download;
  DownloadFileHook reveal_download;
};

void attach_hooks(WebKitWebView* view, std::shared_ptr<const WebViewHooks> hooks);
// Null for a view without hooks (or no view at all).
std::shared_ptr<const WebViewHooks> hooks_of(WebKitWebView* view);

}  // namespace dovra::platform::gtk
