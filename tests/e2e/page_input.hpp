/*
 * Sends real input to a window: each function builds one xdotool command line, runs it in the
 * given environment and turns the outcome into a Result. If the command could not be run, its
 * error is passed on; an exit status other than 0 becomes an error of its own. The steps of a
 * command happen in the order of its arguments. Success only means that xdotool finished, so
 * callers wait for the effect on the page themselves.
 */
#pragma once

#include <string>
#include <vector>

#include "support/result.hpp"
#include "tests/e2e/harness/desktop.hpp"
#include "tests/harness/environment.hpp"
#include "tests/harness/run_command.hpp"

namespace dovra::e2e {

// Real key presses (XTest) into the window, which gets the focus first: "alt+Left", "F5".
inline Result<void> press_keys(const harness::Environment& environment, WindowId window,
                               const std::vector<std::string>& keys) {
  const std::string id = std::to_string(window);
  // --sync waits for the focus to arrive; without it the first keys could go to another window.
  std::vector<std::string> argv{"xdotool", "windowraise", id,        "windowfocus", "--sync",
                                id,        "key",         "--delay", "60"};
  argv.insert(argv.end(), keys.begin(), keys.end());
  auto pressed = harness::run_command(argv, environment);
  if (!pressed) return pressed.error();
  if (pressed->exit_status != 0) return make_error("xdotool could not press keys");
  return {};
}

inline Result<void> type_text(const harness::Environment& environment, WindowId window,
                              const std::string& text) {
  const std::string id = std::to_string(window);
  auto typed = harness::run_command(
      {"xdotool", "windowfocus", "--sync", id, "type", "--delay", "60", text}, environment);
  if (!typed) return typed.error();
  if (typed->exit_status != 0) return make_error("xdotool could not type");
  return {};
}

// A mouse button pressed with the pointer over the page (8 is back, 9 forward).
inline Result<void> press_mouse_button(const harness::Environment& environment, WindowId window,
                                       int button) {
  const std::string id = std::to_string(window);
  // The point 700, 500 counts from the window's corner and must lie over the page, so the window
  // has to be larger than that.
  auto clicked = harness::run_command({"xdotool", "windowraise", id, "mousemove", "--window", id,
                                       "--sync", "700", "500", "click", std::to_string(button)},
                                      environment);
  if (!clicked) return clicked.error();
  if (clicked->exit_status != 0) return make_error("xdotool could not click");
  return {};
}

// The mouse wheel turned one step with Control held, the pointer over the page (button 4 is
// up, 5 down).
inline Result<void> turn_wheel_with_control(const harness::Environment& environment,
                                            WindowId window, int button) {
  const std::string id = std::to_string(window);
  // Control goes down and up within the same run, so it is held just for the wheel step and does
  // not colour later input.
  auto turned = harness::run_command(
      {"xdotool", "windowraise", id, "windowfocus", "--sync", id, "mousemove", "--window", id,
       "--sync", "700", "500", "keydown", "ctrl", "click", std::to_string(button), "keyup", "ctrl"},
      environment);
  if (!turned) return turned.error();
  if (turned->exit_status != 0) return make_error("xdotool could not turn the wheel");
  return {};
}

}  // namespace dovra::e2e
