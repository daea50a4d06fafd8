#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "support/archive/safe_extract.hpp"
#include "support/result.hpp"

namespace dovra::updates {

// What the update helper was built with: it trusts these alone.
struct HelperBuild {
  std::string_view pubkey;   // base64 of the minisign public-key file; empty: never installs
  std::string_view version;  // the version of the app folder's release; only newer ones install
};

// The caller's request: the announced version, the program's name inside the app folder and
// the offer's signature text. The archive comes on `archive_fd`.
struct HelperRequest {
  std::string version;
  std::string program;
  std::string signature;
};

// The largest archive the helper reads, as the download's own limit.
inline constexpr std::uint64_t kMaxArchiveBytes = std::uint64_t{512} << 20;

// Test builds stop the helper at a named step; elsewhere this does nothing.
using PausePoint = std::function<void(std::string_view step)>;

// The helper's installation, trusting nothing its caller controls: the app folder is the one
// holding the running helper (with the marker); the archive is read whole into memory and
// verified with the compiled-in key and signed-version rule, and must be newer than the
// compiled-in version; it is unpacked into a new private staging folder beside the app folder
// and swapped in with one atomic exchange. Run as root, installed files get the owner of the
// app folder they replace. On failure the app folder is as it was.
Result<void> install_from_helper(const HelperRequest& request, const HelperBuild& build,
                                 int archive_fd, const archive::ExtractLimits& limits,
                                 const PausePoint& pause);

// Whether a program name names one entry in a folder: no slash, not "." or "..".
bool is_plain_name(std::string_view name);

}  // namespace dovra::updates
