#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "platform/channel_data.hpp"
#include "support/result.hpp"

namespace dovra::platform {

// The name of the script message handler every page posts its command requests to.
inline constexpr std::string_view kCommandHandlerName = "dovraBridge";
// The platform's internal request for data it has already addressed to the page, with the
// arguments {"id": <number>}; it is never refused by the access check (see ChannelData).
inline constexpr std::string_view kChannelDataCommand = "plugin:__channel|fetch";

// A random key made once per process; only the bridge script of our own pages knows it.
std::string make_bridge_key();

// The script added to every page (top frame, document start). It keeps the key in its
// closure and gives page scripts `window.__DOVRA_INTERNALS__.invoke(cmd, args)`, which returns a
// promise of the answer.
std::string command_bridge_script(std::string_view key);

// One request as the page sent it, and which web view sent it.
struct CommandRequest {
  std::string window_label;
  std::string web_view_label;
  std::string page_url;  // the URL the web view shows
  std::string command;
  std::string arguments_json;
  std::string key;  // empty when the request carried none
};

enum class PageOrigin { local, remote };

// The page is one of our built-in pages (served under our own scheme) or anything else.
PageOrigin classify_page(std::string_view page_url);

// Answers a request: the answer's JSON text, or the failure text the page's call fails with.
using CommandReply = std::function<void(Result<std::string>)>;

// Decides whether a page may call a command. The access-control tables plug in here.
class CommandGate {
 public:
  virtual ~CommandGate() = default;
  virtual bool allows(const CommandRequest& request, PageOrigin origin) const = 0;
  // Whether the application declared a manifest of its own commands.
  virtual bool has_app_manifest() const { return false; }
};

// Grants nothing.
class ClosedGate final : public CommandGate {
 public:
  bool allows(const CommandRequest&, PageOrigin) const override { return false; }
};

// Checks and dispatches the pages' command requests. Called on the main thread.
class CommandDispatcher {
 public:
  // `service_commands` holds the full names ("plugin:log|log") the registered services offer.
  CommandDispatcher(std::string key, std::shared_ptr<const CommandGate> gate,
                    std::set<std::string, std::less<>> service_commands);

  // A request with a wrong or missing key is dropped without an answer.
  void dispatch(const CommandRequest& request, const CommandReply& reply) const;

  // Where the shell puts data for one web view's page to fetch.
  ChannelData& channel_data() const { return *channel_data_; }

 private:
  void fetch_channel_data(const CommandRequest& request, const CommandReply& reply) const;

  std::string key_;
  std::shared_ptr<ChannelData> channel_data_ = std::make_shared<ChannelData>();
  std::shared_ptr<const CommandGate> gate_;
  std::set<std::string, std::less<>> service_commands_;
};

}  // namespace dovra::platform
