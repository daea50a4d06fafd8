/*
 * Fills in the description that main and child windows share: service origin, page script and
 * hooks. No window is created here; callers adjust size and visibility, then build it. Since
 * handle_new_window calls back into this function, child windows get the same hooks as the window
 * that opened them.
 */
#include "src/window/web_view_window.hpp"

#include "src/downloads/download_handler.hpp"
#include "src/origin/app_url.hpp"
#include "src/window/navigation.hpp"
#include "src/window/new_window.hpp"
#include "src/window/service_answer_timeout.hpp"
#include "src/window/shell_bridge.hpp"

namespace dovra::window {

platform::WindowDescription build_web_view_window(const platform::AppHandle& app, std::string label,
                                                  platform::WindowUrl url) {
  platform::WindowDescription description;
  description.label = std::move(label);
  description.url = std::move(url);
  description.service_origin = origin::app_origin().serialize();
  description.service_answer_timeout = service_answer_timeout();

  // The script compares this origin with the page's own before it sets the cookie, so it must be
  // the serialized form.
  const auto shell = shell_object_json(origin::app_origin().serialize(), app.platform_name(),
                                       app.identity().version_text());
  description.top_frame_scripts.push_back(shell_bridge_script(shell));

  // The hooks run after this function has returned, so they capture the handle by value, not the
  // reference.
  description.on_navigation = [app](const url::Url& target) {
    return decide_navigation(app, target);
  };
  description.on_new_window = [app](const url::Url& target, platform::NewWindowFeatures features) {
    return handle_new_window(app, child_window_counter(), target, std::move(features));
  };
  // The request and finish hooks both pass pending_downloads(), so they work on the same shared
  // state across all windows built here.
  description.on_download_requested = [](platform::DownloadRequested& event) {
    return downloads::on_download_requested(downloads::pending_downloads(), event);
  };
  description.on_download_finished = [app](const platform::DownloadFinished& event) {
    downloads::on_download_finished(app, downloads::pending_downloads(), event);
  };
  description.open_download = [app](const std::filesystem::path& path, auto done) {
    downloads::open_download(app, path, std::move(done));
  };
  description.reveal_download = [app](const std::filesystem::path& path, auto done) {
    downloads::reveal_download(app, path, std::move(done));
  };
  return description;
}

}  // namespace dovra::window
