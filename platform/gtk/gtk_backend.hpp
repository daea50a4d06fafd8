#pragma once

#include <memory>

#include "platform/application.hpp"

namespace dovra::platform::gtk {

// The Linux window platform: GTK 3 windows holding WebKitGTK web views. Call it on the
// thread that will run the event loop; that thread becomes the main thread.
std::unique_ptr<AppBackend> make_backend();

}  // namespace dovra::platform::gtk
