#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/gtk/web_view_hooks.hpp"
#include "support/glib/gobject_ptr.hpp"

namespace dovra::platform::gtk {

// A bar along the bottom of a window that lists the downloads its pages started: each one's
// name and progress with Cancel while it runs, Open and Show in folder once it is saved, and
// a plain line when it failed. It takes no focus and blocks nothing; it shows while it has
// lines and each line can be closed.
//
// Returns a box holding `content` above the bar, to be put in the window in its place. The
// bar is found again from the view.
GtkWidget* with_download_bar(WebKitWebView* view, GtkWidget* content);

// One download's line in the bar of the window showing `view`, from when its name is known.
// The line belongs to the bar: once the user closed it or the window went, these calls do
// nothing.
class DownloadLine {
 public:
  // Without a bar (a view in no window of ours) there is no line.
  DownloadLine(WebKitWebView* view, WebKitDownload* download, const std::string& name,
               std::shared_ptr<const WebViewHooks> hooks);
  ~DownloadLine();
  DownloadLine(const DownloadLine&) = delete;
  DownloadLine& operator=(const DownloadLine&) = delete;

  // Saved at `path`: Open and Show in folder take over from Cancel.
  void finished(const std::filesystem::path& path);
  void failed(bool cancelled);

 private:
  std::unique_ptr<glib::GWeakPtr<GtkWidget>> row_;  // none without a bar
};

// Names of the line's parts, for tests that look for them.
inline constexpr const char* kDownloadRowName = "dovra-download";
inline constexpr const char* kDownloadTitleName = "dovra-download-title";
inline constexpr const char* kDownloadStatusName = "dovra-download-status";
inline constexpr const char* kDownloadProgressName = "dovra-download-progress";
inline constexpr const char* kDownloadCancelName = "dovra-download-cancel";
inline constexpr const char* kDownloadOpenName = "dovra-download-open";
inline constexpr const char* kDownloadRevealName = "dovra-download-reveal";
inline constexpr const char* kDownloadCloseName = "dovra-download-close";

}  // namespace dovra::platform::gtk
