/*
 * Builds a complete application in the test process on a headless backend, and keeps hold of the
 * backend, log and opener so that tests can inject failures and read what was recorded. The
 * constructor does all the wiring, so the accessors can be used as soon as the object exists.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "config/builtin_config.hpp"
#include "platform/headless/headless_backend.hpp"
#include "platform/headless/recording_opener.hpp"

namespace dovra::testing {

// A shell application on the headless platform with a recording log and opener.
class HeadlessShell {
 public:
  HeadlessShell() {
    auto backend = std::make_unique<platform::headless::HeadlessBackend>();
    // Kept as a plain pointer because ownership passes to the builder on the next line.
    backend_ = backend.get();
    platform::ApplicationBuilder builder(std::move(backend));
    builder.register_service(log_).register_service(opener_);
    auto config = config::BuiltinConfig::create();
    EXPECT_TRUE(config.ok());
    auto built = builder.build(std::make_shared<const config::BuiltinConfig>(std::move(*config)));
    EXPECT_TRUE(built.ok() && built->application);
    application_.emplace(std::move(*built->application));
  }

  platform::AppHandle app() const { return application_->handle(); }
  platform::headless::HeadlessBackend& backend() const { return *backend_; }
  platform::headless::RecordingLog& log() const { return *log_; }
  platform::headless::RecordingOpener& opener() const { return *opener_; }

 private:
  // The log and opener are created before the constructor body registers them, and outlive
  // application_, which is declared last.
  std::shared_ptr<platform::headless::RecordingLog> log_ =
      std::make_shared<platform::headless::RecordingLog>();
  std::shared_ptr<platform::headless::RecordingOpener> opener_ =
      std::make_shared<platform::headless::RecordingOpener>();
  platform::headless::HeadlessBackend* backend_ = nullptr;
  std::optional<platform::Application> application_;
};

inline url::Url parse_url(std::string_view text) {
  auto parsed = url::parse(text);
  EXPECT_TRUE(parsed.ok()) << text;
  // A text that does not parse fails the test above but still yields a valid URL, so the failed
  // result is not dereferenced.
  return parsed.ok() ? *parsed : url::parse("about:blank").value();
}

}  // namespace dovra::testing
