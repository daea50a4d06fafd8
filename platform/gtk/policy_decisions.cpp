#include "platform/gtk/policy_decisions.hpp"

#include <libsoup/soup.h>

#include <memory>
#include <string_view>

#include "platform/gtk/gtk_window.hpp"
#include "platform/gtk/new_window_request.hpp"
#include "platform/gtk/web_view_hooks.hpp"
#include "support/glib/gobject_ptr.hpp"
#include "support/url/url.hpp"

namespace dovra::platform::gtk {
namespace {

// An empty request stands for an empty new window.
Result<url::Url> request_url(WebKitURIRequest* request) {
  const char* uri = webkit_uri_request_get_uri(request);
  return url::parse(uri && *uri ? std::string_view(uri) : std::string_view("about:blank"));
}

// A link a person opens with Control or the middle button asks for a new window, as a
// browser opens a new tab for it.
bool asks_for_new_window(WebKitNavigationAction* action) {
  if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
      !webkit_navigation_action_is_user_gesture(action)) {
    return false;
  }
  return webkit_navigation_action_get_mouse_button(action) == GDK_BUTTON_MIDDLE ||
         (webkit_navigation_action_get_modifiers(action) & GDK_CONTROL_MASK) != 0;
}

void decide_navigation(WebKitWebView* view, WebKitPolicyDecision* decision) {
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  auto url = request_url(webkit_navigation_action_get_request(action));
  if (!url) {
    webkit_policy_decision_ignore(decision);
    return;
  }
  auto hooks = hooks_of(view);
  if (asks_for_new_window(action)) {
    // The page stays; the new-window handling decides where the link goes.
    webkit_policy_decision_ignore(decision);
    if (hooks && hooks->on_new_window) (void)hooks->on_new_window(*url, NewWindowFeatures{});
    return;
  }
  if (hooks && hooks->on_navigation && hooks->on_navigation(*url) == PolicyDecision::deny) {
    webkit_policy_decision_ignore(decision);
    return;
  }
  webkit_policy_decision_use(decision);
}

bool is_attachment(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  if (!headers) return false;
  char* disposition = nullptr;
  if (!soup_message_headers_get_content_disposition(headers, &disposition, nullptr)) return false;
  glib::GCharPtr owned(disposition);
  return g_ascii_strcasecmp(owned.get(), "attachment") == 0;
}

void decide_response(WebKitPolicyDecision* decision) {
  auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  if (is_attachment(webkit_response_policy_decision_get_response(response_decision)) ||
      !webkit_response_policy_decision_is_mime_type_supported(response_decision)) {
    webkit_policy_decision_download(decision);
    return;
  }
  webkit_policy_decision_use(decision);
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      decide_navigation(view, decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      // The request reaches the new-window hook through "create", which decides it.
      webkit_policy_decision_use(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      decide_response(decision);
      return TRUE;
  }
  return FALSE;
}

GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer) {
  auto hooks = hooks_of(view);
  if (!hooks || !hooks->on_new_window) return nullptr;
  auto url = request_url(webkit_navigation_action_get_request(action));
  if (!url) return nullptr;

  // The page's window features are known only when the new view is ready to show; the
  // window applies them then.
  auto request = std::make_shared<WebViewNewWindowRequest>(view);
  NewWindowFeatures features;
  features.request = request;
  auto response = hooks->on_new_window(*url, std::move(features));

  const auto& window = response.window();
  if (!window) return nullptr;
  auto* built = dynamic_cast<GtkWebWindow*>(window->native());
  if (!built || !built->awaits_request(request.get())) return nullptr;
  return GTK_WIDGET(built->web_view());
}

}  // namespace

void connect_policies(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
}

}  // namespace dovra::platform::gtk
