#include "tests/contract/headless_under_test.hpp"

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
  // Pages reach the shell only through the bridge's page half, given first to every page.
  if (!state || state->description.top_frame_scripts.empty() ||
      state->description.top_frame_scripts.front() != command_bridge_page_script()) {
    return std::nullopt;
  }
  const bool builtin = std::holds_alternative<BuiltinPage>(state->description.url);
  const std::string page_url =
      builtin ? builtin_page_url(std::get<BuiltinPage>(state->description.url).path)
              : std::get<url::Url>(state->description.url).href();
  // What the bridge's own world reports for a request of the top frame's document.
  CommandRequest request{
      .window_label = window.label(),
      .web_view_label = window.label(),
      .from_top_frame = true,
      .page_url = page_url,
      .page_origin = builtin
                         ? std::string(kBuiltinPageScheme) + "://" + std::string(kBuiltinPageHost)
                         : std::get<url::Url>(state->description.url).origin().serialize(),
      .command = command,
      .arguments_json = "{}",
  };
  std::optional<std::string> answer;
  current->deliver_command(request, [&](Result<std::string> reply) {
    answer = reply ? "ok:" + *reply : "error:" + reply.error().message;
  });
  return answer;
}

}  // namespace dovra::platform::contract
