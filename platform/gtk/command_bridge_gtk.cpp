#include "platform/gtk/command_bridge_gtk.hpp"

#include <jsc/jsc.h>

#include <memory>
#include <optional>
#include <utility>

#include "platform/gtk/user_content.hpp"
#include "support/glib/gobject_ptr.hpp"

namespace dovra::platform::gtk {
namespace {

struct Bridge {
  std::string window_label;
  CommandHandler handler;
};

using Property = glib::GObjectPtr<JSCValue>;

Property property_of(JSCValue* object, const char* name) {
  return Property::adopt(jsc_value_object_get_property(object, name));
}

// The length of a string in UTF-16 code units, read without copying the string.
std::optional<double> string_length(JSCValue* value) {
  if (!value || !jsc_value_is_string(value)) return std::nullopt;
  auto length = property_of(value, "length");
  if (!length || !jsc_value_is_number(length.get())) return std::nullopt;
  return jsc_value_to_double(length.get());
}

// A string property no longer than `bound`, or nothing; a longer one is never copied.
std::optional<std::string> bounded_string(JSCValue* message, const char* name, std::size_t bound) {
  auto property = property_of(message, name);
  const auto length = string_length(property.get());
  if (!length || *length > static_cast<double>(bound)) return std::nullopt;
  glib::GCharPtr text(jsc_value_to_string(property.get()));
  return text ? std::string(text.get()) : std::string();
}

// Only the bridge's own world can post here, so a message is either a refusal it reports or
// a request of the top frame's document. Still, nothing is trusted: every text is checked
// for its type and length before it is copied, and anything else is a refused request.
CommandRequest read_request(JSCValue* message, const std::string& window_label) {
  CommandRequest request{.window_label = window_label, .web_view_label = window_label};
  if (!jsc_value_is_object(message)) return request;
  // The world reports a request from another frame with nothing of it.
  auto refused = property_of(message, "refused");
  if (!refused || !jsc_value_is_undefined(refused.get())) return request;
  auto url = bounded_string(message, "url", kMaxTextLength);
  auto origin = bounded_string(message, "origin", kMaxTextLength);
  auto command = bounded_string(message, "cmd", kMaxTextLength);
  if (!url || !origin || !command) return request;
  request.from_top_frame = true;
  request.page_url = std::move(*url);
  request.page_origin = std::move(*origin);
  request.command = std::move(*command);
  auto oversized = property_of(message, "oversized");
  auto arguments = oversized && jsc_value_is_undefined(oversized.get())
                       ? bounded_string(message, "args", kMaxArgumentsLength)
                       : std::nullopt;
  request.arguments_too_large = !arguments;
  if (arguments) request.arguments_json = std::move(*arguments);
  return request;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto& bridge = *static_cast<Bridge*>(data);
  if (!bridge.handler) return TRUE;
  const CommandRequest request = read_request(message, bridge.window_label);
  auto context = glib::GObjectPtr<JSCContext>::retain(jsc_value_get_context(message));
  std::shared_ptr<WebKitScriptMessageReply> held(webkit_script_message_reply_ref(reply),
                                                 webkit_script_message_reply_unref);
  // A request the handler drops is never answered: the engine then replies with undefined,
  // which the bridge's world does not pass on to the page.
  bridge.handler(request, [held, context](Result<std::string> answer) {
    if (!answer) {
      webkit_script_message_reply_return_error_message(held.get(), answer.error().message.c_str());
      return;
    }
    const std::string wrapped = "{\"value\":" + *answer + "}";
    auto value =
        glib::GObjectPtr<JSCValue>::adopt(jsc_value_new_from_json(context.get(), wrapped.c_str()));
    if (!value) {
      webkit_script_message_reply_return_error_message(held.get(), "the answer is not JSON");
      return;
    }
    webkit_script_message_reply_return_value(held.get(), value.get());
  });
  return TRUE;
}

}  // namespace

void connect_command_bridge(WebKitUserContentManager* manager, std::string window_label,
                            CommandHandler handler) {
  const std::string world(kCommandBridgeWorld);
  if (!connect_message_handler(manager, std::string(kCommandHandlerName), world.c_str(),
                               G_CALLBACK(on_message),
                               new Bridge{std::move(window_label), std::move(handler)})) {
    return;
  }
  add_document_start_script(manager, command_bridge_world_script(),
                            WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, world.c_str());
}

}  // namespace dovra::platform::gtk
