#include "platform/headless/headless_window.hpp"

namespace dovra::platform::headless {

Result<void> HeadlessWindow::perform(Operation operation) {
  if (state_->destroyed) return make_error("window " + label() + " is gone");
  return backend_.perform(operation, label());
}

Result<void> HeadlessWindow::show() {
  auto result = perform(Operation::show);
  if (result) state_->visible = true;
  return result;
}

Result<void> HeadlessWindow::hide() {
  auto result = perform(Operation::hide);
  if (result) state_->visible = false;
  return result;
}

Result<void> HeadlessWindow::unminimise() {
  auto result = perform(Operation::unminimise);
  if (result) state_->minimised = false;
  return result;
}

Result<void> HeadlessWindow::focus() {
  auto result = perform(Operation::focus);
  if (result) state_->focused = true;
  return result;
}

Result<void> HeadlessWindow::load_url(const url::Url& url) {
  auto result = perform(Operation::load);
  if (result) state_->loaded_url = url.href();
  return result;
}

Result<void> HeadlessWindow::listen(WindowEventListener listener) {
  if (state_->destroyed) return make_error("window " + label() + " is gone");
  state_->listeners.push_back(std::move(listener));
  return {};
}

}  // namespace dovra::platform::headless
