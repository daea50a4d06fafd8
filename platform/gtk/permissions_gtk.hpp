#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/services/permissions/permission_policy.hpp"

namespace dovra::platform::gtk {

// Decides the pages' permission requests (notifications, camera, location, ...): the
// service's own pages ask the user once, in a dialog naming the application, and the answer
// is remembered in a file; everything else is denied without asking. Main thread only.
class PermissionPrompter {
 public:
  // file: where answers are remembered; none keeps them for this run only.
  PermissionPrompter(std::string product_name, std::optional<std::filesystem::path> file);
  ~PermissionPrompter();
  PermissionPrompter(const PermissionPrompter&) = delete;
  PermissionPrompter& operator=(const PermissionPrompter&) = delete;

  // Decides the view's requests and answers its permission queries; pages of service_origin
  // (ASCII serialisation) may ask.
  void connect(WebKitWebView* view, std::string service_origin);
  // Tells new web processes the remembered notification answers, so that pages read them
  // without asking again.
  void connect(WebKitWebContext* context);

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
  void save() const;

  std::string product_name_;
  std::optional<std::filesystem::path> file_;
  permissions::RememberedAnswers remembered_;
  std::set<std::string> service_origins_;
  std::vector<Question*> questions_;
};

}  // namespace dovra::platform::gtk
