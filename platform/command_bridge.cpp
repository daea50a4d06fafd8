#include "platform/command_bridge.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <utility>

#include "platform/builtin_pages.hpp"
#include "support/log/log.hpp"
#include "support/url/url.hpp"

namespace dovra::platform {
namespace {

constexpr std::string_view kServicePrefix = "plugin:";

// Holds nothing a page could use: a page that changes the built-ins this script uses, or an
// opener that prepared the window's realm, sees only requests the page makes itself.
constexpr std::string_view kPageTemplate = R"((() => {
  "use strict";
  const pending = new Map();
  let last = 0;
  window.addEventListener("message", (event) => {
    const data = event.data;
    if (event.source !== window || data === null || typeof data !== "object" ||
        data.__dovraBridge !== "answer" || !pending.has(data.id)) return;
    const call = pending.get(data.id);
    pending.delete(data.id);
    if ("failure" in data) call.reject(data.failure); else call.resolve(data.value);
  });
  const invoke = (cmd, args = {}) => new Promise((resolve, reject) => {
    const id = ++last;
    pending.set(id, { resolve, reject });
    try {
      window.postMessage({ __dovraBridge: "request", id, cmd: String(cmd), args }, "*");
    } catch (error) {
      pending.delete(id);
      reject(String(error));
    }
  });
  Object.defineProperty(window, "__DOVRA_INTERNALS__", { value: Object.freeze({ invoke }) });
})();
)";

// Runs in the bridge's own world, where page scripts can change nothing it uses. Only a real
// message (not one a script dispatched) that the top frame's document posted to itself is
// read; one from any other frame is only reported, unread. The arguments are bounded here, so
// an oversized request never leaves the web process. An answer goes back to the same origin
// only; a request the shell drops gets none, and the page's call stays pending.
constexpr std::string_view kWorldTemplate = R"((() => {
  "use strict";
  const handler = window.webkit.messageHandlers.__DOVRA_HANDLER__;
  const maxArguments = __DOVRA_MAX_ARGUMENTS__;
  const maxText = __DOVRA_MAX_TEXT__;
  const answer = (id, outcome) =>
    window.postMessage(Object.assign({ __dovraBridge: "answer", id }, outcome), "/");
  window.addEventListener("message", (event) => {
    if (!event.isTrusted) return;
    const data = event.data;
    if (data === null || typeof data !== "object" || data.__dovraBridge !== "request") return;
    if (event.source !== window) {
      handler.postMessage({ refused: true });
      return;
    }
    const { id, cmd } = data;
    if (!Number.isSafeInteger(id) || typeof cmd !== "string") return;
    let args;
    try {
      args = JSON.stringify(data.args === undefined ? null : data.args);
    } catch {
      args = "null";
    }
    if (typeof args !== "string") args = "null";
    const sender = { url: location.href, origin: event.origin };
    if (args.length > maxArguments || cmd.length > maxText) {
      handler.postMessage(Object.assign({ cmd: "", oversized: true }, sender));
      return;
    }
    handler.postMessage(Object.assign({ cmd, args }, sender)).then(
      (reply) => { if (reply !== undefined && reply !== null) answer(id, { value: reply.value }); },
      (error) => answer(id, {
        failure: error && error.message !== undefined ? String(error.message) : String(error),
      }));
  });
})();
)";

void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
  for (auto at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
}

}  // namespace

std::string command_bridge_page_script() { return std::string(kPageTemplate); }

std::string command_bridge_world_script() {
  std::string script(kWorldTemplate);
  replace_all(script, "__DOVRA_HANDLER__", kCommandHandlerName);
  replace_all(script, "__DOVRA_MAX_ARGUMENTS__", std::to_string(kMaxArgumentsLength));
  replace_all(script, "__DOVRA_MAX_TEXT__", std::to_string(kMaxTextLength));
  return script;
}

PageOrigin classify_page(std::string_view page_url) {
  const std::string prefix = std::string(kBuiltinPageScheme) + ":";
  return page_url.starts_with(prefix) ? PageOrigin::local : PageOrigin::remote;
}

bool is_accepted_sender(const CommandRequest& request) {
  if (!request.from_top_frame || request.page_origin.empty() || request.page_origin == "null") {
    return false;
  }
  auto url = url::parse(request.page_url);
  if (!url) return false;
  const auto& scheme = url->scheme();
  if (scheme == kBuiltinPageScheme) return url->hostname() == kBuiltinPageHost;
  // A web page's origin is its URL's: a document that says otherwise is not believed.
  return (scheme == "http" || scheme == "https") &&
         url->origin().serialize() == request.page_origin;
}

CommandDispatcher::CommandDispatcher(std::shared_ptr<const CommandGate> gate,
                                     std::set<std::string, std::less<>> service_commands)
    : gate_(gate ? std::move(gate) : std::make_shared<ClosedGate>()),
      service_commands_(std::move(service_commands)) {}

void CommandDispatcher::dispatch(const CommandRequest& request, const CommandReply& reply) const {
  if (!is_accepted_sender(request)) {
    log::to_standard_error("dovra: dropped a page command request that carried a wrong bridge key");
    return;
  }
  if (request.arguments_too_large) {
    log::to_standard_error("dovra: dropped a page command request larger than the bridge takes");
    return;
  }
  const PageOrigin origin = classify_page(request.page_url);
  const std::string_view command = request.command;
  const bool service_command = command.starts_with(kServicePrefix);

  const bool allowed = gate_->allows(request, origin);
  const bool refusable =
      service_command || origin == PageOrigin::remote || gate_->has_app_manifest();
  if (!allowed && refusable && command != kChannelDataCommand) {
    reply(make_error("Command " + request.command + " not allowed by ACL"));
    return;
  }
  if (command == kChannelDataCommand) {
    fetch_channel_data(request, reply);
    return;
  }

  if (service_command) {
    const auto rest = command.substr(kServicePrefix.size());
    const auto service = rest.substr(0, rest.find('|'));
    const std::string service_prefix = std::string(kServicePrefix) + std::string(service) + "|";
    auto offered = service_commands_.lower_bound(service_prefix);
    if (offered == service_commands_.end() || !offered->starts_with(service_prefix)) {
      reply(make_error("plugin " + std::string(service) + " not found"));
      return;
    }
  }
  // No command has a handler yet.
  reply(make_error("Command " + request.command + " not found"));
}

void CommandDispatcher::fetch_channel_data(const CommandRequest& request,
                                           const CommandReply& reply) const {
  const auto arguments = nlohmann::json::parse(request.arguments_json, nullptr, false);
  const auto* id =
      arguments.is_object() && arguments.contains("id") ? &arguments.at("id") : nullptr;
  if (id && id->is_number_unsigned()) {
    if (auto data = channel_data_->take(request.web_view_label, id->get<std::uint64_t>())) {
      reply(std::move(*data));
      return;
    }
  }
  reply(make_error("no channel data for this page"));
}

}  // namespace dovra::platform
