#pragma once

#include <memory>
#include <string>

#include "platform/headless/headless_backend.hpp"

namespace dovra::platform::headless {

class HeadlessWindow final : public WindowBackend {
 public:
  HeadlessWindow(HeadlessBackend& backend, std::shared_ptr<HeadlessWindowState> state)
      : backend_(backend), state_(std::move(state)) {}

  const std::string& label() const override { return state_->description.label; }
  Result<void> show() override;
  Result<void> hide() override;
  Result<void> unminimise() override;
  Result<void> focus() override;
  Result<void> load_url(const url::Url& url) override;
  Result<void> listen(WindowEventListener listener) override;

 private:
  Result<void> perform(Operation operation);

  HeadlessBackend& backend_;
  std::shared_ptr<HeadlessWindowState> state_;
};

}  // namespace dovra::platform::headless
