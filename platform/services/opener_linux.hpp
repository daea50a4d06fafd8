#pragma once

#include <filesystem>

#include "platform/services/opener.hpp"

namespace dovra::platform {

// Opens URLs with xdg-open and shows files in the file manager over D-Bus
// (org.freedesktop.FileManager1), falling back to opening the file's folder. Nothing here
// waits on the calling thread: xdg-open's exit is watched from the main loop, and the D-Bus
// call runs on a worker thread.
class LinuxOpener : public OpenerService {
 public:
  void open_url(const url::Url& url, OpenerCompletion done) override;
  void reveal_item(const std::filesystem::path& path, OpenerCompletion done) override;
};

}  // namespace dovra::platform
