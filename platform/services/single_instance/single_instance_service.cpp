/*
 * Ties the socket hand-over and the profile lock into start-up and exit. Claiming encodes this
 * process's message and tries to deliver it; failing that, it keeps a listener or the reason for
 * having none, and then locks the profile, which can still end the launch. Findings made before
 * the log runs are stored and written by start().
 */
#include "platform/services/single_instance/single_instance_service.hpp"

#include "platform/application.hpp"
#include "platform/services/single_instance/profile_lock.hpp"
#include "platform/services/single_instance/socket_path.hpp"
#include "support/log/log.hpp"
#include "support/log/targets.hpp"

namespace dovra::platform {

namespace {

// A shell that is quitting lets go of the profile within this time.
constexpr std::chrono::milliseconds kProfilePatience{1000};

// The parts "a" and "b" give "a; b"; no parts give an empty text.
std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const auto& part : parts) text += (text.empty() ? "" : "; ") + part;
  return text;
}

}  // namespace

SingleInstanceService::SingleInstanceService(std::vector<std::string> arguments,
                                             Callback on_message, EnvironmentLookup env,
                                             AlreadyRunning already_running)
    : arguments_(std::move(arguments)),
      on_message_(std::move(on_message)),
      env_(std::move(env)),
      already_running_(std::move(already_running)) {}

std::optional<int> SingleInstanceService::claim(std::string_view bundle_identifier,
                                                std::string_view product_name) {
  // A later call returns nothing without trying again, even when the first one returned 0.
  if (claimed_) return std::nullopt;
  claimed_ = true;
  const uid_t user = ::geteuid();
  auto place = single_instance::choose_socket_place(env_, bundle_identifier, user);
  // Having no place for a socket does not end the launch: the profile lock below is still tried
  // and can keep a second shell off the same data.
  if (place.sockets.empty()) {
    unprotected_ = "no private folder for the socket (" + joined(place.passed_over) + ")";
  } else {
    const auto& listen_at = place.sockets.front();
    if (!place.passed_over.empty()) {
      notes_.emplace_back(LogLevel::info, "single-instance socket at " + listen_at.string() + " (" +
                                              joined(place.passed_over) + ")");
    }
    const auto message = single_instance::encode_message(
        single_instance::current_directory_for_message(), arguments_);
    // Asked before hand_over_or_listen, which may bind the first place. In the other order, a
    // shell listening at a later place would go unnoticed and two would listen.
    if (single_instance::hand_over_at_later_places(place.sockets, user, message)) return 0;
    // The callback is copied into the lambda, so the listener's thread does not reach into this
    // service for it.
    auto launch = single_instance::hand_over_or_listen(
        {.socket = listen_at, .user_id = user}, message,
        [callback = on_message_](single_instance::Message received) {
          if (callback)
            callback(std::move(received.arguments), std::move(received.working_directory));
        });
    if (std::holds_alternative<single_instance::HandedOver>(launch)) return 0;
    if (auto* listener = std::get_if<std::unique_ptr<single_instance::Listener>>(&launch)) {
      listener_ = std::move(*listener);
    } else {
      unprotected_ = std::get<single_instance::Unprotected>(launch).reason;
    }
  }
  if (unprotected_) {
    // The log is not running yet, so the reason goes to standard error now and start() logs it
    // later.
    log::to_standard_error("running without single-instance protection: " + *unprotected_);
  }

  lock_profile(bundle_identifier);
  if (profile_in_use_) {
    // Another shell uses this profile but could not be reached: this launch must not open a
    // second window on the same data.
    listener_.reset();
    // Without this callback the launch still ends with 0, just without telling the user.
    if (already_running_) already_running_(product_name);
    return 0;
  }
  return std::nullopt;
}

// The lock is kept, the profile is marked as in use, or the failure is only noted. Just the second
// outcome makes claim() end the launch; after a failure the shell runs on without the lock.
void SingleInstanceService::lock_profile(std::string_view bundle_identifier) {
  const auto data = xdg_data_home(env_);
  if (!data) {
    notes_.emplace_back(LogLevel::warn, "no data folder to lock the profile in");
    return;
  }
  auto lock = single_instance::lock_profile(*data / bundle_identifier, kProfilePatience);
  if (!lock) {
    notes_.emplace_back(LogLevel::warn, "profile not locked: " + lock.error().message);
  } else if (auto* held = std::get_if<fs::UniqueFd>(&*lock)) {
    profile_lock_ = std::move(*held);
  } else {
    profile_in_use_ = true;
  }
}

Result<EarlyStart> SingleInstanceService::early_start(const LaunchContext& /*launch*/,
                                                      const AppIdentity& identity) {
  if (auto status = claim(identity.bundle_identifier(), identity.product_name())) {
    return EarlyStart::end_process(*status);
  }
  return EarlyStart::carry_on();
}

Result<void> SingleInstanceService::start(AppHandle& /*app*/) {
  if (unprotected_) {
    log::write(LogLevel::warn, log::target::single_instance,
               "running without single-instance protection: " + *unprotected_);
  }
  for (const auto& [level, text] : notes_) log::write(level, log::target::single_instance, text);
  // Each note is logged once. The unprotected reason stays, as unprotected_reason() still returns
  // it.
  notes_.clear();
  return {};
}

void SingleInstanceService::on_exit(AppHandle& /*app*/) {
  // The listener stops first, so the profile stays locked while a callback may still be running.
  // In the other order another shell could take the profile during that call.
  if (listener_) listener_->stop();
  profile_lock_.reset();
}

}  // namespace dovra::platform
