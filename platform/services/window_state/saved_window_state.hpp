#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace dovra::platform::window_state {

// The properties that are saved and restored; values are those of the state file's users.
enum class StateFlag : std::uint32_t {
  size = 1,
  position = 2,
  maximized = 4,
  visible = 8,
  decorations = 16,
  fullscreen = 32,
};

class StateFlags {
 public:
  constexpr StateFlags() = default;
  constexpr explicit StateFlags(std::uint32_t bits) : bits_(bits) {}
  constexpr bool has(StateFlag flag) const {
    return (bits_ & static_cast<std::uint32_t>(flag)) != 0;
  }
  constexpr std::uint32_t bits() const { return bits_; }
  constexpr bool operator==(const StateFlags&) const = default;

 private:
  std::uint32_t bits_ = 0;
};

// Geometry in physical pixels; the position is the outer (frame) one, the size the inner one.
struct SavedWindowState {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t prev_x = 0;  // where to return to after a maximized start
  std::int32_t prev_y = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;

  bool operator==(const SavedWindowState&) const = default;
};

// A window with no saved state starts from this one, which restores nothing.
inline constexpr SavedWindowState kDefaultSavedState{};

// Saved states by window label, in label order (the order the file is written in).
using SavedStates = std::map<std::string, SavedWindowState>;

}  // namespace dovra::platform::window_state
