/*
 * Settles WebKit's permission requests from the remembered answers and asks the user when the
 * verdict is to ask. A request becomes a PermissionAsk; allow and deny settle it at once, while
 * ask() opens a dialog and keeps the request in a Question until answered() stores the choice and
 * settles it. State queries go through the same decision but open no dialog. Connecting a view
 * also records its service origin, which initialise_notifications() looks up, so a view should be
 * connected before its web process starts.
 */
#include "platform/gtk/permissions_gtk.hpp"

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>

#include "platform/gtk/window_modal.hpp"
#include "support/glib/gobject_ptr.hpp"
#include "support/log/log.hpp"
#include "support/log/targets.hpp"

namespace dovra::platform::gtk {
namespace {

using permissions::Answer;
using permissions::PermissionAsk;
using permissions::PermissionKind;
using permissions::purposes;
using permissions::Verdict;

// The kinds a request needs; empty for requests no page of the shell is ever granted.
std::vector<PermissionKind> kinds_of(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return {PermissionKind::notifications};
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return {PermissionKind::geolocation};
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    // Checked before camera and microphone, so a screen request gets this one kind and neither of
    // those.
    if (webkit_user_media_permission_is_for_display_device(media)) {
      return {PermissionKind::screen_sharing};
    }
    // One request can need both devices: a video call gives camera and microphone, put to the user
    // in one dialog. The order is fixed, so that equal needs compare equal in ask().
    std::vector<PermissionKind> kinds;
    if (webkit_user_media_permission_is_for_video_device(media)) {
      kinds.push_back(PermissionKind::camera);
    }
    if (webkit_user_media_permission_is_for_audio_device(media)) {
      kinds.push_back(PermissionKind::microphone);
    }
    return kinds;
  }
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return {PermissionKind::clipboard_read};
  if (WEBKIT_IS_MEDIA_KEY_SYSTEM_PERMISSION_REQUEST(request)) return {PermissionKind::media_keys};
  if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) return {PermissionKind::pointer_lock};
  if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) return {PermissionKind::device_info};
  // Storage access for third-party frames, system codec installation, and whatever later
  // engines add: no page of the shell needs them.
  return {};
}

// "null" for an opaque origin (a sandboxed frame, data:) or none at all.
std::string origin_text(WebKitSecurityOrigin* origin) {
  if (!origin) return "null";
  // The string is ours to free, which GCharPtr does; it is null for an opaque origin.
  glib::GCharPtr text(webkit_security_origin_to_string(origin));
  return text ? std::string(text.get()) : std::string("null");
}

// The origin of the page the view shows; "null" for pages without one (about:blank, data:).
std::string page_origin(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  if (!uri || !*uri) return "null";
  WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(uri);
  std::string text = origin_text(origin);
  // The origin was created above and is ours to release, once its text has been copied.
  if (origin) webkit_security_origin_unref(origin);
  return text;
}

WebKitPermissionState state_for(Verdict verdict) {
  switch (verdict) {
    case Verdict::allow:
      return WEBKIT_PERMISSION_STATE_GRANTED;
    case Verdict::deny:
      return WEBKIT_PERMISSION_STATE_DENIED;
    case Verdict::ask:
      return WEBKIT_PERMISSION_STATE_PROMPT;
  }
  // A value not handled above counts as a refusal.
  return WEBKIT_PERMISSION_STATE_DENIED;
}

}  // namespace

// One question on screen. It lives on the heap because the dialog's response handler holds a bare
// pointer to it, and questions_ lists it while it is open. Either answered() or the prompter's
// destructor deletes it.
struct PermissionPrompter::Question {
  PermissionPrompter* owner = nullptr;
  PermissionAsk ask;
  GtkWidget* dialog = nullptr;
  std::vector<glib::GObjectPtr<WebKitPermissionRequest>> requests;
};

struct PermissionPrompter::Callbacks {
  // Owned by a single signal connection, whose closure deletes it through free_view_data. A view's
  // two connections therefore need one each; sharing one would delete it twice.
  struct ViewData {
    PermissionPrompter* prompter;
    std::string service_origin;
  };
  static gboolean request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
    auto* view_data = static_cast<ViewData*>(data);
    return view_data->prompter->on_request(view, view_data->service_origin, request) ? TRUE : FALSE;
  }
  static gboolean query(WebKitWebView* view, WebKitPermissionStateQuery* query, gpointer data) {
    auto* view_data = static_cast<ViewData*>(data);
    return view_data->prompter->on_query(view, view_data->service_origin, query) ? TRUE : FALSE;
  }
  static void free_view_data(gpointer data, GClosure*) { delete static_cast<ViewData*>(data); }
  static void response(GtkDialog*, gint response, gpointer data) {
    auto* question = static_cast<Question*>(data);
    // Stays empty for Not Now, Escape and the window's close button, whose responses are neither
    // ACCEPT nor REJECT.
    std::optional<Answer> answer;
    if (response == GTK_RESPONSE_ACCEPT) answer = Answer::allow;
    if (response == GTK_RESPONSE_REJECT) answer = Answer::deny;
    // Deletes question, so it must not be used after this call.
    question->owner->answered(question, answer);
  }
  static void initialise_notifications(WebKitWebContext* context, gpointer data) {
    static_cast<PermissionPrompter*>(data)->initialise_notifications(context);
  }
};

PermissionPrompter::PermissionPrompter(std::string product_name,
                                       permissions::PermissionAnswers answers)
    : product_name_(std::move(product_name)), answers_(std::move(answers)) {}

PermissionPrompter::~PermissionPrompter() {
  // Requests still waiting are refused, so that no page is left without a reply. The list is
  // emptied first and each handler cut off before its dialog is destroyed, so no response can
  // reach a question that is being deleted.
  for (Question* question : std::exchange(questions_, {})) {
    g_signal_handlers_disconnect_by_data(question->dialog, question);
    gtk_widget_destroy(question->dialog);
    for (auto& request : question->requests) webkit_permission_request_deny(request.get());
    delete question;
  }
}

void PermissionPrompter::connect(WebKitWebView* view, std::string service_origin) {
  service_origins_.insert(service_origin);
  g_signal_connect_data(view, "permission-request", G_CALLBACK(Callbacks::request),
                        new Callbacks::ViewData{this, service_origin}, Callbacks::free_view_data,
                        GConnectFlags{});
  // The last use of service_origin, so it can be moved; moved any earlier, it would leave this
  // connection without its origin.
  g_signal_connect_data(view, "query-permission-state", G_CALLBACK(Callbacks::query),
                        new Callbacks::ViewData{this, std::move(service_origin)},
                        Callbacks::free_view_data, GConnectFlags{});
}

void PermissionPrompter::connect(WebKitWebContext* context) {
  g_signal_connect(context, "initialize-notification-permissions",
                   G_CALLBACK(Callbacks::initialise_notifications), this);
}

bool PermissionPrompter::may_notify(WebKitWebView* view, const std::string& service_origin) const {
  // The flag says that the asking origin is the page's own, which holds here because the origin is
  // taken from the page itself.
  const PermissionAsk ask{page_origin(view), true, {PermissionKind::notifications}};
  // A verdict of ask counts as no: this only reads the answers and opens no dialog.
  return answers_.decide(service_origin, ask) == Verdict::allow;
}

// Returns true in each case, which tells WebKit that the request is taken care of. When the
// verdict is to ask, the request is still undecided at that point and is settled later.
bool PermissionPrompter::on_request(WebKitWebView* view, const std::string& service_origin,
                                    WebKitPermissionRequest* request) {
  // The engine refuses requests of embedded frames of other origins itself (their
  // permissions policy); what reaches here is judged by the page the window shows.
  PermissionAsk asked{page_origin(view), true, kinds_of(request)};
  switch (answers_.decide(service_origin, asked)) {
    case Verdict::allow:
      webkit_permission_request_allow(request);
      return true;
    case Verdict::deny:
      webkit_permission_request_deny(request);
      return true;
    case Verdict::ask:
      ask(view, std::move(asked), request);
      return true;
  }
  return true;
}

bool PermissionPrompter::on_query(WebKitWebView* view, const std::string& service_origin,
                                  WebKitPermissionStateQuery* query) {
  const auto kind = permissions::kind_of_query(webkit_permission_state_query_get_name(query));
  // Returning false leaves a name without a matching kind to WebKit's own handling.
  if (!kind) return false;
  // What a request of the page would get now. WebKitGTK names the top-level document's
  // origin here, so a frame reads its page's answer; were it the frame's own, a frame of
  // another origin would read "denied", as its requests are.
  const std::string origin = origin_text(webkit_permission_state_query_get_security_origin(query));
  // Here the origin comes from the query rather than from the view, so whether it is the page's
  // own has to be compared.
  const PermissionAsk asked{origin, origin == page_origin(view), {*kind}};
  // A verdict of ask is reported as "prompt"; the user sees a dialog only when the page makes a
  // real request.
  webkit_permission_state_query_finish(query, state_for(answers_.decide(service_origin, asked)));
  return true;
}

void PermissionPrompter::ask(WebKitWebView* view, PermissionAsk what,
                             WebKitPermissionRequest* request) {
  // The signal handler returns long before the user answers, so the request needs a reference of
  // its own to stay alive.
  auto request_ref = glib::GObjectPtr<WebKitPermissionRequest>::retain(request);
  // The same question already on screen takes this request too: the user is asked once.
  for (Question* open : questions_) {
    // Both must match: an open question about the camera does not take a request for camera and
    // microphone, which gets its own dialog. The view is not compared, so the same question from
    // another window joins this one.
    if (open->ask.origin == what.origin && open->ask.kinds == what.kinds) {
      open->requests.push_back(std::move(request_ref));
      return;
    }
  }
  // what is moved from here on; the code below reads question->ask instead.
  auto* question = new Question{this, std::move(what), nullptr, {}};
  question->requests.push_back(std::move(request_ref));

  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWindow* parent = GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
  const std::string purpose = purposes(question->ask.kinds);
  // The names are passed as arguments and not as the format, so a percent sign in them is shown as
  // it is.
  question->dialog = gtk_message_dialog_new(
      parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
      "%s wants to %s", product_name_.c_str(), purpose.c_str());
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(question->dialog),
      "Asked by %s. %s remembers Allow and Block; change them later under Permissions in the "
      "menu.",
      permissions::readable_origin(question->ask.origin).c_str(), product_name_.c_str());
  gtk_window_set_title(GTK_WINDOW(question->dialog), product_name_.c_str());
  // Return takes "Not Now" and Escape closes the dialog: neither is remembered.
  GtkWidget* not_now =
      gtk_dialog_add_button(GTK_DIALOG(question->dialog), "_Not Now", GTK_RESPONSE_CANCEL);
  gtk_dialog_add_buttons(GTK_DIALOG(question->dialog), "_Block", GTK_RESPONSE_REJECT, "_Allow",
                         GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(question->dialog), GTK_RESPONSE_CANCEL);
  gtk_widget_grab_focus(not_now);
  // Modal to its own window only; the other windows and the event loop carry on.
  make_modal_to_parent(GTK_WINDOW(question->dialog), parent);
  g_signal_connect(question->dialog, "response", G_CALLBACK(Callbacks::response), question);
  questions_.push_back(question);
  log::write(log::Level::info, log::target::permissions,
             "asking whether " + question->ask.origin + " may " + purpose);
  gtk_widget_show(question->dialog);
}

void PermissionPrompter::answered(Question* question, std::optional<Answer> answer) {
  // Off the list before anything else, so that a later request cannot join a question that is
  // already answered.
  std::erase(questions_, question);
  // Frees the question on return, after the last use of its ask and its requests.
  std::unique_ptr<Question> owned(question);
  g_signal_handlers_disconnect_by_data(question->dialog, question);
  gtk_widget_destroy(question->dialog);

  // Closing the dialog without choosing refuses this time and asks again next time.
  answers_.answered(question->ask, answer);
  // After the answer is stored, so that an open Permissions window lists it.
  answers_window_.refresh();
  // An empty optional is not equal to Answer::allow, so a dialog closed without a choice refuses.
  const bool allowed = answer == Answer::allow;
  // Requests that joined while the dialog was open get the same result as the first.
  for (auto& request : question->requests) {
    if (allowed) {
      webkit_permission_request_allow(request.get());
    } else {
      webkit_permission_request_deny(request.get());
    }
  }
}

void PermissionPrompter::show_answers(GtkWindow* parent) { answers_window_.present(parent); }

void PermissionPrompter::initialise_notifications(WebKitWebContext* context) const {
  const auto answers = answers_.notification_answers(service_origins_);
  auto security_origins = [](const std::vector<std::string>& origins) {
    // Null is GLib's empty list, so having no answers needs no special case, here or when freeing.
    GList* list = nullptr;
    for (const auto& origin : origins) {
      if (auto* security = webkit_security_origin_new_for_uri(origin.c_str())) {
        // Prepending avoids a walk to the end for each origin. It reverses the order, which
        // carries no meaning here.
        list = g_list_prepend(list, security);
      }
    }
    return list;
  };
  GList* allowed = security_origins(answers.allowed);
  GList* denied = security_origins(answers.denied);
  webkit_web_context_initialize_notification_permissions(context, allowed, denied);
  // WebKit does not take over the lists, so the nodes and the origins in them are released here.
  g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
  g_list_free_full(denied, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

}  // namespace dovra::platform::gtk
