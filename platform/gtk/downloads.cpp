#include "platform/gtk/downloads.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/downloads/download_destination.hpp"
#include "platform/downloads/download_reservation.hpp"
#include "platform/gtk/download_indicator.hpp"
#include "platform/gtk/web_view_hooks.hpp"
#include "support/glib/gobject_ptr.hpp"

namespace dovra::platform::gtk {
namespace {

constexpr const char* kTrackerKey = "dovra-download";
constexpr const char* kLinkNameKey = "dovra-download-link-name";

// What one download needs to remember until it finishes. The hooks are held here because a
// download may outlive the window that started it.
struct DownloadTracker {
  std::shared_ptr<const WebViewHooks> hooks;
  std::string url;
  // The visible name taken for the download; empty when the hook sent it elsewhere or no
  // name could be taken.
  std::optional<DownloadReservation> reservation;
  // Its line in the window's download bar, once it goes ahead.
  std::unique_ptr<DownloadLine> line;
  bool failed = false;
  bool cancelled = false;
};

DownloadTracker& tracker(gpointer data) { return *static_cast<DownloadTracker*>(data); }

// The desktop's download folder; GLib reads the user's folder settings once per process.
std::filesystem::path user_downloads_folder() {
  const char* chosen = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return downloads_folder(process_environment(),
                          chosen ? std::optional<std::filesystem::path>(chosen) : std::nullopt);
}

std::optional<std::filesystem::path> destination_path(WebKitDownload* download) {
  const char* destination = webkit_download_get_destination(download);
  if (!destination || !*destination) return std::nullopt;
  if (glib::GCharPtr path{g_filename_from_uri(destination, nullptr, nullptr)}) return path.get();
  return destination;  // already a path
}

// The visible name is reserved at once, so downloads deciding together never share one.
// Without a reservation the engine gets the plain path and fails rather than overwrite.
std::filesystem::path reserved_destination(DownloadTracker& state, const char* suggested_name) {
  const auto folder = user_downloads_folder();
  std::error_code ignored;
  if (!folder.empty()) std::filesystem::create_directories(folder, ignored);
  auto reservation = DownloadReservation::reserve(folder, safe_file_name(suggested_name));
  if (!reservation) return default_download_destination(folder, suggested_name);
  state.reservation.emplace(std::move(*reservation));
  return state.reservation->destination();
}

gboolean on_decide_destination(WebKitDownload* download, const char* suggested_name,
                               gpointer data) {
  auto& state = tracker(data);
  if (const auto* link_name =
          static_cast<const char*>(g_object_get_data(G_OBJECT(download), kLinkNameKey))) {
    suggested_name = link_name;
  }
  DownloadRequested request{state.url, reserved_destination(state, suggested_name)};
  if (state.hooks && state.hooks->on_download_requested &&
      !state.hooks->on_download_requested(request)) {
    state.reservation.reset();
    webkit_download_cancel(download);
    return TRUE;
  }
  std::filesystem::path target = request.destination;
  if (state.reservation && request.destination == state.reservation->destination()) {
    target = state.reservation->partial();
  } else {
    state.reservation.reset();  // the hook chose a place of its own
  }
  // The engine takes a file URI or, for a relative destination that has none, the path.
  glib::GCharPtr uri(g_filename_to_uri(target.c_str(), nullptr, nullptr));
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri ? uri.get() : target.c_str());
  state.line = std::make_unique<DownloadLine>(webkit_download_get_web_view(download), download,
                                              request.destination.filename().string(), state.hooks);
  return TRUE;
}

void on_failed(WebKitDownload*, GError* error, gpointer data) {
  auto& state = tracker(data);
  state.failed = true;
  state.cancelled =
      g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER);
}

void on_finished(WebKitDownload* download, gpointer data) {
  auto& state = tracker(data);
  std::optional<std::filesystem::path> path = destination_path(download);
  bool success = !state.failed;
  if (state.reservation) {
    // A failed download takes only its own files with it.
    if (success) {
      auto moved = state.reservation->complete();
      success = moved.ok();
      path = moved ? *moved : state.reservation->destination();
    } else {
      path = state.reservation->destination();
    }
    state.reservation.reset();
  }
  if (state.line) {
    if (success && path) {
      state.line->finished(*path);
    } else {
      state.line->failed(state.cancelled);
    }
  }
  if (!state.hooks || !state.hooks->on_download_finished) return;
  state.hooks->on_download_finished(DownloadFinished{
      .url = state.url,
      .path = path,
      .success = success,
  });
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  const char* url = webkit_uri_request_get_uri(webkit_download_get_request(download));
  auto* state = new DownloadTracker{
      .hooks = hooks_of(webkit_download_get_web_view(download)),
      .url = url ? url : "",
  };
  g_object_set_data_full(G_OBJECT(download), kTrackerKey, state,
                         [](gpointer data) { delete static_cast<DownloadTracker*>(data); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), state);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), state);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), state);
}

}  // namespace

void connect_downloads(WebKitWebContext* context) {
  // What earlier processes left goes in the background: the folder may be large or slow.
  std::thread([folder = user_downloads_folder(), started = std::chrono::system_clock::now()] {
    remove_download_leftovers(folder, started);
  }).detach();
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

void set_link_name(WebKitDownload* download, const std::string& name) {
  if (name.empty()) return;
  g_object_set_data_full(G_OBJECT(download), kLinkNameKey, g_strdup(name.c_str()), g_free);
}

}  // namespace dovra::platform::gtk
