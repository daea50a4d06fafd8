/*
 * Finds, clicks and measures windows by running xdotool, and talks to the X server directly for
 * window state, pixels, focus and close requests. Each method that uses Xlib opens its own
 * connection through open_display and closes it on return, so calls share nothing but the
 * environment, whose DISPLAY chooses the server. Requests that change something are synced before
 * their connection closes. A window can vanish at any moment, so X errors are swallowed and the
 * methods go by return values and empty replies instead.
 */
#include "tests/e2e/harness/desktop.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <vector>

#include "tests/harness/run_command.hpp"

namespace dovra::e2e {

namespace {

// Lets a unique_ptr own the connection, so early returns close it too.
struct DisplayClose {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
struct ImageDestroy {
  void operator()(XImage* image) const { XDestroyImage(image); }
};

// A failed request (a window that went away meanwhile) must not end the test process.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

// Scales a masked colour channel of a pixel to 0..255.
std::uint32_t channel(unsigned long pixel, unsigned long mask) {
  // Without this check an empty mask would keep the loop below from ever finding a set bit.
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1UL) == 0) ++shift;
  // With mask 0xF800 the shift is 11 and the maximum 31, so a channel value of 16 becomes 16 * 255
  // / 31 = 131 and 31 becomes 255. Multiplying before dividing keeps the precision.
  const unsigned long max = mask >> shift;
  return static_cast<std::uint32_t>(((pixel & mask) >> shift) * 255UL / max);
}

Result<std::unique_ptr<Display, DisplayClose>> open_display(
    const harness::Environment& environment) {
  const std::string name = environment.get("DISPLAY").value_or("");
  std::unique_ptr<Display, DisplayClose> display(XOpenDisplay(name.c_str()));
  if (!display) return make_error("cannot open display " + name);
  // The handler applies to the whole process, not to this connection. Xlib's default one would
  // print the error and exit.
  XSetErrorHandler(&ignore_x_errors);
  return display;
}

}  // namespace

std::vector<WindowId> Desktop::visible_windows_of(pid_t pid) const {
  const Result<harness::CommandOutput> found = harness::run_command(
      {"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)}, environment_);
  std::vector<WindowId> windows;
  if (!found) return windows;
  std::istringstream lines(found->output);
  // Reading stops at the first word that is not a number. The exit status is not consulted, so a
  // search without output simply gives an empty list.
  for (WindowId window = 0; lines >> window;) windows.push_back(window);
  return windows;
}

// For the point (40, 20) the pointer first goes to (48, 28), rests 0.1 seconds, then moves to (40,
// 20) and presses. Coordinates count from the window's own corner, and --sync holds each step
// until the pointer has moved.
Result<void> Desktop::click(WindowId window, Point inside) const {
  const std::string id = std::to_string(window);
  // The pointer comes from a little way off, as a hand would bring it: pressed without moving
  // first, a second click on the same spot can reach the page many seconds late.
  const Result<harness::CommandOutput> clicked = harness::run_command(
      {"xdotool", "windowraise", id, "mousemove", "--window", id, "--sync",
       std::to_string(inside.x + 8), std::to_string(inside.y + 8), "sleep", "0.1", "mousemove",
       "--window", id, "--sync", std::to_string(inside.x), std::to_string(inside.y), "click", "1"},
      environment_);
  if (!clicked) return clicked.error();
  if (clicked->exit_status != 0) {
    return make_error("xdotool could not click window " + id + ": " + clicked->output);
  }
  return {};
}

Result<Geometry> Desktop::geometry(WindowId window) const {
  const Result<harness::CommandOutput> described = harness::run_command(
      {"xdotool", "getwindowgeometry", "--shell", std::to_string(window)}, environment_);
  if (!described) return described.error();
  if (described->exit_status != 0) {
    return make_error("no geometry for window " + std::to_string(window));
  }
  // Lines of NAME=value: WINDOW, X, Y, WIDTH, HEIGHT, SCREEN.
  Geometry geometry;
  std::istringstream lines(described->output);
  for (std::string line; std::getline(lines, line);) {
    // In "WIDTH=800" the sign is at index 5 and the number is read from index 6. Lines without a
    // sign and names not listed below are skipped, and a field that is not printed stays 0.
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = line.substr(0, equals);
    const int value = std::atoi(line.c_str() + equals + 1);
    if (name == "X") geometry.x = value;
    if (name == "Y") geometry.y = value;
    if (name == "WIDTH") geometry.width = value;
    if (name == "HEIGHT") geometry.height = value;
  }
  return geometry;
}

namespace {

// A client message of 32-bit items about `window`, sent to `target` and flushed.
template <std::size_t N>
bool send_client_message(Display* x, WindowId window, const char* type, const long (&data)[N],
                         ::Window target, long mask) {
  static_assert(N <= 5, "a client message holds five items");
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(x, type, False);
  event.xclient.format = 32;
  // Items beyond N stay zero because the event was zero-initialised.
  for (std::size_t i = 0; i < N; ++i) event.xclient.data.l[i] = data[i];
  // Success means only that the event was sent. A target that has gone shows up as an X error,
  // which the handler ignores, and nothing tells whether the receiver acted on it.
  if (XSendEvent(x, target, False, mask, &event) == 0) return false;
  // Waits until the server has processed the event, as callers close the connection soon after.
  XSync(x, False);
  return true;
}

using DisplayHandle = std::unique_ptr<Display, DisplayClose>;

// The 32-bit items of a window property (atoms, windows, cardinals).
std::vector<unsigned long> property_items(Display* display, Window window, const char* name) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> items;
  // The length of 64 counts 32-bit units, so at most 64 items come back. A missing property gives
  // format 0 and therefore an empty list.
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 64, False,
                         AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
      data && format == 32) {
    // Xlib delivers format 32 data as an array of long, even where long has 64 bits, so reading it
    // as 32-bit integers would split the items.
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    items.assign(values, values + count);
  }
  // Freed outside the branch because data can also arrive in a format that is not used here.
  if (data) XFree(data);
  return items;
}

}  // namespace

bool Desktop::window_manager_running() const {
  auto display = open_display(environment_);
  if (!display) return false;
  Display* x = display->get();
  const auto check = property_items(x, DefaultRootWindow(x), "_NET_SUPPORTING_WM_CHECK");
  return !check.empty() && check.front() != 0;
}

bool Desktop::is_managed(WindowId window) const {
  auto display = open_display(environment_);
  // The property holds the frame's widths on four sides, so any other number of items, or a
  // display that cannot be opened, counts as not managed.
  return display && property_items(display->get(), window, "_NET_FRAME_EXTENTS").size() == 4;
}

bool Desktop::is_maximized(WindowId window) const {
  auto display = open_display(environment_);
  if (!display) return false;
  Display* x = display->get();
  const Atom vertical = XInternAtom(x, "_NET_WM_STATE_MAXIMIZED_VERT", False);
  const Atom horizontal = XInternAtom(x, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
  const auto states = property_items(x, window, "_NET_WM_STATE");
  // Both directions are required: a window stretched only vertically is not maximized.
  return std::find(states.begin(), states.end(), vertical) != states.end() &&
         std::find(states.begin(), states.end(), horizontal) != states.end();
}

// Returns once the request is sent. The window manager acts in its own time, so a caller has to
// poll is_maximized to see the change.
Result<void> Desktop::set_maximized(WindowId window, bool maximized) const {
  auto display = open_display(environment_);
  if (!display) return display.error();
  Display* x = display->get();
  const long data[] = {
      maximized ? 1 : 0,  // _NET_WM_STATE_ADD or _REMOVE
      static_cast<long>(XInternAtom(x, "_NET_WM_STATE_MAXIMIZED_VERT", False)),
      static_cast<long>(XInternAtom(x, "_NET_WM_STATE_MAXIMIZED_HORZ", False)),
      2,  // from a pager, that is the user
  };
  // State requests go to the window manager through the root window.
  if (!send_client_message(x, window, "_NET_WM_STATE", data, DefaultRootWindow(x),
                           SubstructureRedirectMask | SubstructureNotifyMask)) {
    return make_error("cannot ask the window manager to change window " + std::to_string(window));
  }
  return {};
}

Result<Snapshot> Desktop::snapshot(WindowId window) const {
  auto opened = open_display(environment_);
  if (!opened) return opened.error();
  // Declared before the image so that the image is destroyed first and the connection last.
  auto display = std::move(*opened);

  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display.get(), window, &attributes) == 0) {
    return make_error("window " + std::to_string(window) + " is gone");
  }
  // The server refuses this for a window that is unmapped or reaches past the screen's edge. The
  // ignored error then leaves a null image, which is reported below.
  std::unique_ptr<XImage, ImageDestroy> image(
      XGetImage(display.get(), window, 0, 0, static_cast<unsigned>(attributes.width),
                static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap));
  if (!image) return make_error("cannot read the pixels of window " + std::to_string(window));

  Snapshot snapshot{.width = attributes.width, .height = attributes.height, .pixels = {}};
  snapshot.pixels.reserve(static_cast<std::size_t>(snapshot.width) *
                          static_cast<std::size_t>(snapshot.height));
  for (int y = 0; y < snapshot.height; ++y) {
    for (int x = 0; x < snapshot.width; ++x) {
      const unsigned long pixel = XGetPixel(image.get(), x, y);
      // Channels of 255, 128 and 0 pack into 0xFF8000, whatever layout the server's pixels have.
      snapshot.pixels.push_back(channel(pixel, image->red_mask) << 16 |
                                channel(pixel, image->green_mask) << 8 |
                                channel(pixel, image->blue_mask));
    }
  }
  return snapshot;
}

Result<void> Desktop::request_close(WindowId window) const {
  auto display = open_display(environment_);
  if (!display) return display.error();
  Display* x = display->get();
  const long data[] = {static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False)), CurrentTime};
  // With an empty event mask the server delivers the event to the client that created the window.
  // That client decides whether to close, so success here does not mean the window is gone.
  if (!send_client_message(x, window, "WM_PROTOCOLS", data, window, NoEventMask)) {
    return make_error("cannot send a close request to window " + std::to_string(window));
  }
  return {};
}

Result<void> Desktop::focus_nothing() const {
  auto display = open_display(environment_);
  if (!display) return display.error();
  XSetInputFocus(display->get(), DefaultRootWindow(display->get()), RevertToPointerRoot,
                 CurrentTime);
  XSync(display->get(), False);
  return {};
}

std::optional<WindowId> Desktop::focused_window() const {
  auto display = open_display(environment_);
  if (!display) return std::nullopt;
  Display* x = display->get();
  Window focus = None;
  int revert = 0;
  XGetInputFocus(x, &focus, &revert);
  const Window root = DefaultRootWindow(x);
  // None and PointerRoot are special values rather than windows, so they cannot be walked up from.
  if (focus == None || focus == PointerRoot || focus == root) return std::nullopt;
  // Up to the child of the root: the top-level window the focus is in.
  for (;;) {
    Window parent_root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    // Only the parent matters, but the list of children is allocated as well and has to be freed.
    // If focus is in B, inside A, inside the root, the first round moves to A and the second
    // returns it. A window that vanishes on the way ends the search with no result.
    if (XQueryTree(x, focus, &parent_root, &parent, &children, &count) == 0) return std::nullopt;
    if (children != nullptr) XFree(children);
    if (parent == root || parent == None) return focus;
    focus = parent;
  }
}

}  // namespace dovra::e2e
