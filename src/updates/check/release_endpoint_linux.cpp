/*
 * Tells Linux builds which system's release target keys to use.
 */
#include "src/updates/check/release_endpoint.hpp"

namespace dovra::updates {

DesktopSystem this_desktop_system() { return DesktopSystem::gnu_linux; }

}  // namespace dovra::updates
