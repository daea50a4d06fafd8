#pragma once

#include <filesystem>

#include "platform/service.hpp"

namespace dovra::platform {

// Opens URLs with xdg-open and shows files in the file manager over D-Bus
// (org.freedesktop.FileManager1), falling back to opening the file's folder.
class LinuxOpener : public OpenerService {
 public:
  Result<void> open_url(const url::Url& url) override;
  Result<void> reveal_item(const std::filesystem::path& path) override;
};

}  // namespace dovra::platform
