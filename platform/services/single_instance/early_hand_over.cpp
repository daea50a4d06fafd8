#include "platform/services/single_instance/early_hand_over.hpp"

#include <unistd.h>

#include "platform/services/single_instance/message.hpp"
#include "platform/services/single_instance/single_instance.hpp"
#include "platform/services/single_instance/socket_path.hpp"

namespace dovra::platform::single_instance {

bool hand_over_to_running_shell(const std::vector<std::string>& arguments,
                                const EnvironmentLookup& env, std::string_view bundle_identifier) {
  const uid_t user = ::geteuid();
  const auto place = choose_socket_place(env, bundle_identifier, user);
  if (place.sockets.empty()) return false;
  const auto message = encode_message(current_directory_for_message(), arguments);
  // The same places in the same order as a claim: the later ones, then the first.
  return hand_over_at_later_places(place.sockets, user, message) ||
         hand_over_if_running({.socket = place.sockets.front(), .user_id = user}, message);
}

}  // namespace dovra::platform::single_instance
