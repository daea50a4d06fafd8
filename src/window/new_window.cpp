#include "src/window/new_window.hpp"

#include <string>

#include "src/window/navigation.hpp"
#include "src/window/url_class.hpp"
#include "src/window/web_view_window.hpp"
#include "support/log/log.hpp"
#include "support/log/targets.hpp"

namespace dovra::window {

ChildWindowCounter& child_window_counter() {
  static ChildWindowCounter counter;
  return counter;
}

platform::NewWindowResponse handle_new_window(const platform::AppHandle& app,
                                              ChildWindowCounter& counter, const url::Url& url,
                                              platform::NewWindowFeatures features) {
  if (!is_in_app_url(url)) {
    open_in_browser(app, url);
    return platform::NewWindowResponse::deny();
  }

  const std::string label = "child-" + std::to_string(counter.take());
  // With a page's request, the engine loads the page into a web view made for it; without
  // one (a link opened with Control or the middle button) the window loads it itself.
  auto description =
      build_web_view_window(app, label, features.request ? url::parse("about:blank").value() : url);
  description.inner_size = features.size.value_or(kDefaultChildWindowSize);
  if (features.position) description.position = features.position;
  description.new_window_request = std::move(features.request);

  auto built = app.build_window(std::move(description));
  if (!built) {
    log::write(log::Level::error, log::target::window,
               "could not open a window for " + url.href() + ": " + built.error().message);
    return platform::NewWindowResponse::deny();
  }
  return platform::NewWindowResponse::create(*built);
}

}  // namespace dovra::window
