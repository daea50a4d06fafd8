#include "src/updates/check/release_endpoint.hpp"

namespace dovra::updates {

Result<url::Url> release_endpoint(const url::Url& app_url) {
  if (app_url.has_opaque_path()) {
    return make_error("the app URL " + app_url.href() +
                      " cannot serve as a base for the release endpoint");
  }
  return url::parse(kReleasePath, &app_url);
}

std::vector<std::string> target_keys(DesktopSystem system) {
  // The shell is built for 64-bit Intel processors; "app" is the bundle type.
  switch (system) {
    case DesktopSystem::macos:
      return {"darwin-x86_64-app", "darwin-x86_64"};
    case DesktopSystem::gnu_linux:
      break;
  }
  return {"linux-x86_64-app", "linux-x86_64"};
}

}  // namespace dovra::updates
