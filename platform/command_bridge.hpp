#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "platform/channel_data.hpp"
#include "support/result.hpp"

namespace dovra::platform {

// The name of the script message handler the bridge's own world posts command requests to.
// It exists only in that world: page scripts never see it.
inline constexpr std::string_view kCommandHandlerName = "dovraBridge";
// The script world the bridge's own code runs in, apart from every page script.
inline constexpr std::string_view kCommandBridgeWorld = "dovra-command-bridge";
// The platform's internal request for data it has already addressed to the page, with the
// arguments {"id": <number>}; it is never refused by the access check (see ChannelData).
inline constexpr std::string_view kChannelDataCommand = "plugin:__channel|fetch";
// Bounds, in UTF-16 code units, checked before anything of a request is copied: the
// arguments' JSON text, and the other texts the bridge reads (command name, page URL, origin).
inline constexpr std::size_t kMaxArgumentsLength = std::size_t{1} << 20;
inline constexpr std::size_t kMaxTextLength = std::size_t{64} << 10;

// The page half of the bridge, added to every top-level page at document start with the
// page's own scripts. It holds nothing secret: `window.__DOVRA_INTERNALS__.invoke(cmd, args)`
// posts the request to the page's own window and returns a promise of the answer.
std::string command_bridge_page_script();

// The bridge's own half, for its world in the top frame only. It takes only requests the top
// frame's document posted to itself, bounds them and hands them to the message handler.
std::string command_bridge_world_script();

// One request as the bridge's own world saw it, and which web view it came from.
struct CommandRequest {
  std::string window_label;
  std::string web_view_label;
  // Whether the top frame's own document sent it. Nothing else of a request from any other
  // frame is read.
  bool from_top_frame = false;
  std::string page_url;     // the sending document's URL
  std::string page_origin;  // its origin as the engine serialises it, "null" when opaque
  std::string command;
  std::string arguments_json;
  bool arguments_too_large = false;  // then the arguments were left unread
};

enum class PageOrigin { local, remote };

// The page is one of our built-in pages (served under our own scheme) or anything else.
PageOrigin classify_page(std::string_view page_url);

// Whether the request's sender may be judged at all: the top frame of a page under our own
// scheme or of a web page with an origin of its own. Every other sender (any subframe, a
// sandboxed or data: document, about:blank) is refused, whatever it carries.
bool is_accepted_sender(const CommandRequest& request);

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
  CommandDispatcher(std::shared_ptr<const CommandGate> gate,
                    std::set<std::string, std::less<>> service_commands);

  // A request from a refused sender, or with arguments past the bound, is dropped without an
  // answer and with one line on standard error.
  void dispatch(const CommandRequest& request, const CommandReply& reply) const;

  // Where the shell puts data for one web view's page to fetch.
  ChannelData& channel_data() const { return *channel_data_; }

 private:
  void fetch_channel_data(const CommandRequest& request, const CommandReply& reply) const;

  std::shared_ptr<ChannelData> channel_data_ = std::make_shared<ChannelData>();
  std::shared_ptr<const CommandGate> gate_;
  std::set<std::string, std::less<>> service_commands_;
};

}  // namespace dovra::platform
