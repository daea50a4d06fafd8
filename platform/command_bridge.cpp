#include "platform/command_bridge.hpp"

#include <sodium.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <utility>

#include "platform/builtin_pages.hpp"

namespace dovra::platform {
namespace {

constexpr std::string_view kServicePrefix = "plugin:";

// The page's call stays pending when the answer is undefined: that is how a dropped request
// looks from the page, since the engine answers every unanswered message with undefined.
constexpr std::string_view kBridgeTemplate = R"((() => {
  const channel = window.webkit && window.webkit.messageHandlers &&
    window.webkit.messageHandlers.__DOVRA_HANDLER__;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const key = "__DOVRA_KEY__";
  const invoke = (cmd, args = {}) => new Promise((resolve, reject) => {
    post({ cmd: String(cmd), args, key }).then(
      (answer) => { if (answer !== undefined && answer !== null) resolve(answer.value); },
      (error) => reject(error && error.message !== undefined ? error.message : String(error)));
  });
  Object.defineProperty(window, "__DOVRA_INTERNALS__", { value: Object.freeze({ invoke }) });
})();
)";

void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
  for (auto at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
}

bool same_key(std::string_view expected, std::string_view given) {
  return !expected.empty() && expected.size() == given.size() &&
         sodium_memcmp(expected.data(), given.data(), expected.size()) == 0;
}

}  // namespace

std::string make_bridge_key() {
  if (sodium_init() < 0) return {};
  std::array<unsigned char, 32> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  std::array<char, 2 * 32 + 1> hex{};
  sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
  return std::string(hex.data());
}

std::string command_bridge_script(std::string_view key) {
  std::string script(kBridgeTemplate);
  replace_all(script, "__DOVRA_HANDLER__", kCommandHandlerName);
  replace_all(script, "__DOVRA_KEY__", key);
  return script;
}

PageOrigin classify_page(std::string_view page_url) {
  const std::string prefix = std::string(kBuiltinPageScheme) + ":";
  return page_url.starts_with(prefix) ? PageOrigin::local : PageOrigin::remote;
}

CommandDispatcher::CommandDispatcher(std::string key, std::shared_ptr<const CommandGate> gate,
                                     std::set<std::string, std::less<>> service_commands)
    : key_(std::move(key)),
      gate_(gate ? std::move(gate) : std::make_shared<ClosedGate>()),
      service_commands_(std::move(service_commands)) {}

void CommandDispatcher::dispatch(const CommandRequest& request, const CommandReply& reply) const {
  const PageOrigin origin = classify_page(request.page_url);
  if (!same_key(key_, request.key)) {
    std::fputs("dovra: dropped a page command request that carried a wrong bridge key\n", stderr);
    return;
  }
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
