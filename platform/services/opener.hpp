#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/service.hpp"
#include "support/result.hpp"
#include "support/url/url.hpp"

namespace dovra::platform {

// Told how a hand-over to the desktop ended: success, or an error with its description.
using OpenerCompletion = std::function<void(Result<void>)>;

// Hands URLs and files to the user's default applications. Neither call waits for an outside
// program: both return at once, and the completion runs later on the calling thread's main
// loop (or before the call returns, when the request fails at once).
class OpenerService : public Service {
 public:
  std::string_view name() const override { return "opener"; }
  // Opens the URL with the system opener.
  virtual void open_url(const url::Url& url, OpenerCompletion done) = 0;
  // Shows the file selected in the file manager.
  virtual void reveal_item(const std::filesystem::path& path, OpenerCompletion done) = 0;
};

}  // namespace dovra::platform
