#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/gtk/permissions_window.hpp"
#include "platform/services/permissions/permission_answers.hpp"

namespace dovra::platform::gtk {

// The engine's side of the pages' permission requests (notifications, camera, location, ...):
// each is decided by the answers, and a question is put to the user in a dialog naming the
// application. Main thread only.
class PermissionPrompter {
 public:
  PermissionPrompter(std::string product_name, permissions::PermissionAnswers answers);
  ~PermissionPrompter();
  PermissionPrompter(const PermissionPrompter&) = delete;
  PermissionPrompter& operator=(const PermissionPrompter&) = delete;

  // Decides the view's requests and answers its permission queries; pages of service_origin
  // (ASCII serialisation) may ask.
  void connect(WebKitWebView* view, std::string service_origin);
  // Whether the view's page may show a notification now, by the remembered answer.
  bool may_notify(WebKitWebView* view, const std::string& service_origin) const;
  // Tells new web processes the remembered notification answers, so that pages read them
  // without asking again.
  void connect(WebKitWebContext* context);
  // The Permissions window, where the user reviews, changes and forgets answers.
  void show_answers(GtkWindow* parent);

 private:
  struct Callbacks;
  struct Question;  // an open dialog and the requests waiting for its answer
  bool on_request(WebKitWebView* view, const std::string& service_origin,
                  WebKitPermissionRequest* request);
  // Answers navigator.permissions.query as a request would be decided now.
  bool on_query(WebKitWebView* view, const std::string& service_origin,
                WebKitPermissionStateQuery* query);
  void ask(WebKitWebView* view, permissions::PermissionAsk ask, WebKitPermissionRequest* request);
  void answered(Question* question, std::optional<permissions::Answer> answer);
  void initialise_notifications(WebKitWebContext* context) const;

  std::string product_name_;
  permissions::PermissionAnswers answers_;
  std::set<std::string> service_origins_;
  std::vector<Question*> questions_;
  PermissionsWindow answers_window_{answers_};
};

}  // namespace dovra::platform::gtk
