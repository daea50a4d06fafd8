#include "platform/gtk/web_process_recovery.hpp"

#include <string>

#include "support/log/log.hpp"
#include "support/log/targets.hpp"

namespace dovra::platform::gtk {
namespace {

// "... of window main crashed", completing "the web process ...".
std::string termination_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "was ended because it used more memory than allowed";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "was ended by the shell";
  }
  return "ended";
}

}  // namespace

void recover_web_process(WebKitWebView* view, std::string_view label, ReloadBudget& budget,
                         WebKitWebProcessTerminationReason reason) {
  const char* current = webkit_web_view_get_uri(view);
  const std::string uri = current ? current : "";
  const auto step = recovery_after_end(budget, label, uri, termination_text(reason),
                                       reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API,
                                       ReloadBudget::Clock::now());
  log::write(step.level, log::target::window, step.log_message);
  switch (step.action) {
    case RecoveryStep::Action::nothing:
      return;
    case RecoveryStep::Action::reload:
      // The view forgets its page once the handlers have run, so a plain reload would find
      // nothing to load; the page is loaded again by its address.
      webkit_web_view_load_uri(view, uri.c_str());
      return;
    case RecoveryStep::Action::show_crash_page:
      webkit_web_view_load_alternate_html(view, step.crash_page.c_str(), uri.c_str(), nullptr);
      return;
  }
}

}  // namespace dovra::platform::gtk
