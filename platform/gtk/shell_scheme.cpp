/*
 * Answers WebKit's requests for the built-in page scheme. register_shell_scheme() installs serve()
 * on a web context; for a request, serve() works out the path, asks the asset server for that
 * asset and hands body, headers and content type back as an in-memory stream, or finishes the
 * request with an error when the lookup fails. The registration owns one heap-allocated shared_ptr
 * to the identity, which serve() reads as its user data.
 */
#include "platform/gtk/shell_scheme.hpp"

#include <libsoup/soup.h>

#include <string>

#include "platform/builtin_pages.hpp"
#include "platform/pages/asset_server.hpp"
#include "support/glib/gobject_ptr.hpp"
#include "support/url/url.hpp"

namespace dovra::platform::gtk {
namespace {

GQuark shell_scheme_error_quark() { return g_quark_from_static_string("dovra-shell-scheme"); }

std::string request_path(WebKitURISchemeRequest* request) {
  // When the address does not parse, the path WebKit found itself is used, so the asset lookup
  // still decides the answer.
  if (auto parsed = url::parse(webkit_uri_scheme_request_get_uri(request))) {
    return parsed->pathname();
  }
  return webkit_uri_scheme_request_get_path(request);
}

void fail(WebKitURISchemeRequest* request, const std::string& message) {
  glib::GErrorPtr error(g_error_new_literal(shell_scheme_error_quark(), 0, message.c_str()));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

glib::GBytesPtr take_bytes(std::string body) {
  // The string moves to the heap before data() is read, because a short string keeps its
  // characters inside the object. The bytes then point into it, and the free function deletes it
  // with their last reference.
  auto* owned = new std::string(std::move(body));
  return glib::GBytesPtr(g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); },
      owned));
}

void serve(WebKitURISchemeRequest* request, gpointer user_data) {
  const auto& identity = **static_cast<const std::shared_ptr<const AppIdentity>*>(user_data);
  auto asset = serve_asset(identity, request_path(request));
  if (!asset) {
    fail(request, asset.error().message);
    return;
  }

  auto body = take_bytes(std::move(asset->body));
  auto length = static_cast<gint64>(g_bytes_get_size(body.get()));
  // The stream holds its own reference to the bytes, so the body outlives this function while
  // WebKit is still reading.
  auto stream =
      glib::GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(body.get()));
  auto response = glib::GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), length));

  auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (asset->content_security_policy) {
    soup_message_headers_append(headers, "Content-Security-Policy",
                                asset->content_security_policy->c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_response_set_status(response.get(), SOUP_STATUS_OK, nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), asset->content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_shell_scheme(WebKitWebContext* context, std::shared_ptr<const AppIdentity> identity) {
  const std::string scheme(kBuiltinPageScheme);
  webkit_web_context_register_uri_scheme(
      context, scheme.c_str(), serve, new std::shared_ptr<const AppIdentity>(std::move(identity)),
      [](gpointer data) { delete static_cast<std::shared_ptr<const AppIdentity>*>(data); });

  auto* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace dovra::platform::gtk
