#include "tests/contract/headless_under_test.hpp"

#include <regex>

#include "platform/builtin_pages.hpp"
#include "platform/headless/headless_window.hpp"
#include "tests/contract/contract.hpp"

namespace dovra::platform::contract {
namespace {

// What the headless backend last built; the contract tests build one backend at a time.
headless::HeadlessBackend* current = nullptr;

}  // namespace

std::unique_ptr<AppBackend> HeadlessUnderTest::make_backend() {
  auto backend = std::make_unique<headless::HeadlessBackend>();
  backend->quit_when_idle(false);
  backend->set_scale_factor(expected_scale());
  current = backend.get();
  return backend;
}

void HeadlessUnderTest::close(const Window& window) { current->user_close(window.label()); }

bool HeadlessUnderTest::is_visible(const Window& window) {
  auto state = current->window_state(window.label());
  return state && state->visible;
}

std::optional<std::string> HeadlessUnderTest::invoke_from_page(const AppHandle&,
                                                               const Window& window,
                                                               const std::string& command) {
  auto state = current->window_state(window.label());
  if (!state || state->description.top_frame_scripts.empty()) return std::nullopt;
  // The page knows the key only from the bridge script it was given.
  std::smatch key;
  const auto& bridge = state->description.top_frame_scripts.front();
  if (!std::regex_search(bridge, key, std::regex(R"re(const key = "([0-9a-f]+)")re"))) {
    return std::nullopt;
  }
  CommandRequest request{
      .window_label = window.label(),
      .web_view_label = window.label(),
      .page_url = std::holds_alternative<BuiltinPage>(state->description.url)
                      ? builtin_page_url(std::get<BuiltinPage>(state->description.url).path)
                      : std::get<url::Url>(state->description.url).href(),
      .command = command,
      .arguments_json = "{}",
      .key = key[1].str(),
  };
  std::optional<std::string> answer;
  current->deliver_command(request, [&](Result<std::string> reply) {
    answer = reply ? "ok:" + *reply : "error:" + reply.error().message;
  });
  return answer;
}

}  // namespace dovra::platform::contract
