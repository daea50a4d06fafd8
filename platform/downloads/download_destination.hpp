#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/folders/user_folders.hpp"

namespace dovra::platform {

// The user's Downloads folder (download_destination_<system>.cpp). On Linux the folder the
// desktop names (`desktop_folder`, the user's XDG download folder) unless it is the home folder
// itself, which is the desktop's answer when none is set; else <home>/Downloads; without a home
// folder the current working folder; without that, an empty (relative) path.
std::filesystem::path downloads_folder(
    const EnvironmentLookup& env,
    const std::optional<std::filesystem::path>& desktop_folder = std::nullopt);

// The longest file name the file systems we write to accept, in bytes.
inline constexpr std::size_t kMaxFileNameBytes = 255;
// While it downloads, the engine writes beside the destination under the name plus this
// suffix, which must fit the limit too.
inline constexpr std::size_t kEngineSuffixBytes = std::string_view(".wkdownload").size();
// The longest name given to a download, in bytes.
inline constexpr std::size_t kMaxDownloadNameBytes = kMaxFileNameBytes - kEngineSuffixBytes;

// A file name from the web reduced to one harmless path component: only the part after the
// last "/" is kept, names that would leave the folder ("", ".", "..") become "download", and a
// name longer than kMaxDownloadNameBytes is cut, keeping its extension and whole UTF-8 characters.
std::string safe_file_name(std::string_view suggested);

// The n-th name of the sequence below: the name itself for 0, else "stem (n)ext".
std::string numbered_name(std::string_view name, unsigned long n);

// The first of name, "stem (1)ext", "stem (2)ext", ... at which nothing exists, where the stem
// is the name up to its first "." and the extension the rest. Each candidate is cut to fit
// kMaxDownloadNameBytes the way safe_file_name cuts, so the number always fits.
std::filesystem::path unique_destination(
    const std::filesystem::path& folder, std::string_view name,
    const std::function<bool(const std::filesystem::path&)>& exists);

// Where a download with that suggested name is saved by default in `folder`.
std::filesystem::path default_download_destination(const std::filesystem::path& folder,
                                                   std::string_view suggested_name);

}  // namespace dovra::platform
