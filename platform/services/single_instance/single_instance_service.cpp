#include "platform/services/single_instance/single_instance_service.hpp"

#include "platform/application.hpp"
#include "platform/services/single_instance/socket_path.hpp"

namespace dovra::platform {

SingleInstanceService::SingleInstanceService(std::vector<std::string> arguments,
                                             Callback on_message, EnvironmentLookup env)
    : arguments_(std::move(arguments)), on_message_(std::move(on_message)), env_(std::move(env)) {}

std::optional<int> SingleInstanceService::claim(std::string_view bundle_identifier) {
  if (claimed_) return std::nullopt;
  claimed_ = true;
  single_instance::Settings settings{.socket =
                                         single_instance::socket_path(env_, bundle_identifier)};
  const auto message =
      single_instance::encode_message(single_instance::current_directory_for_message(), arguments_);
  auto launch = single_instance::hand_over_or_listen(
      settings, message, [callback = on_message_](single_instance::Message received) {
        if (callback)
          callback(std::move(received.arguments), std::move(received.working_directory));
      });
  if (std::holds_alternative<single_instance::HandedOver>(launch)) return 0;
  if (auto* listener = std::get_if<std::unique_ptr<single_instance::Listener>>(&launch)) {
    listener_ = std::move(*listener);
  } else {
    unprotected_ = std::get<single_instance::Unprotected>(launch).reason;
  }
  return std::nullopt;
}

Result<EarlyStart> SingleInstanceService::early_start(const LaunchContext& /*launch*/,
                                                      const AppIdentity& identity) {
  if (auto status = claim(identity.bundle_identifier())) return EarlyStart::end_process(*status);
  return EarlyStart::carry_on();
}

Result<void> SingleInstanceService::start(AppHandle& app) {
  if (unprotected_) {
    app.log(LogLevel::warn, "dovra::single_instance",
            "running without single-instance protection: " + *unprotected_);
  }
  return {};
}

void SingleInstanceService::on_exit(AppHandle& /*app*/) {
  if (listener_) listener_->stop();
}

}  // namespace dovra::platform
