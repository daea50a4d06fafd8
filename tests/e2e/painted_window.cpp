/*
 * Opens its own Xlib connection to the named display, maps a single window there and draws a
 * button on it once the server exposes it. Painting and waiting for a press read from the same
 * event queue and drop whatever they aren't looking for, so a press that arrives before the first
 * Expose is lost: paint first, click afterwards. Both hand the connection to Xlib unchecked and
 * need open() to be true.
 */
#include "tests/e2e/painted_window.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <optional>

#include "tests/e2e/harness/wait.hpp"

namespace dovra::e2e {
namespace {

// The next event of the window, if one comes within a few seconds.
std::optional<XEvent> next_event(Display* d) {
  // XNextEvent blocks on an empty queue, so the wait comes first. The ten seconds apply to one
  // event, not to a caller's whole loop.
  if (XPending(d) == 0 && !wait_until([&] { return XPending(d) > 0; }, std::chrono::seconds(10),
                                      std::chrono::milliseconds(20))) {
    return std::nullopt;
  }
  XEvent event;
  XNextEvent(d, &event);
  return event;
}

}  // namespace

PaintedWindow::PaintedWindow(const std::string& display_name)
    : display_(XOpenDisplay(display_name.c_str())) {
  if (display_ == nullptr) return;
  Display* d = display_;
  const int screen = DefaultScreen(d);
  window_ = XCreateSimpleWindow(d, RootWindow(d, screen), 50, 40, 640, 480, 0, 0, 0xfafafa);
  // Xlib reads format 32 property data as longs, even where a long has 64 bits.
  const long pid = ::getpid();
  XChangeProperty(d, window_, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
  XSelectInput(d, window_, ExposureMask | ButtonPressMask);
  XMapWindow(d, window_);
  XSync(d, False);
}

PaintedWindow::~PaintedWindow() {
  // Closing the connection destroys the window too.
  if (display_ != nullptr) XCloseDisplay(display_);
}

bool PaintedWindow::paint_when_exposed() {
  Display* d = display_;
  for (std::optional<XEvent> event; (event = next_event(d));) {
    if (event->type != Expose) continue;
    GC gc = XCreateGC(d, window_, 0, nullptr);
    XSetForeground(d, gc, 0x18181b);
    XFillRectangle(d, window_, gc, 300, 200, 100, 34);
    XSetForeground(d, gc, 0xfafafa);
    // Centred on the button: 300 + (100 - 40) / 2 = 330 and 200 + (34 - 10) / 2 = 212.
    XFillRectangle(d, window_, gc, 330, 212, 40, 10);  // the label
    XFreeGC(d, gc);
    XSync(d, False);
    return true;
  }
  return false;
}

std::optional<Point> PaintedWindow::next_button_press() {
  for (std::optional<XEvent> event; (event = next_event(display_));) {
    if (event->type == ButtonPress) return Point{event->xbutton.x, event->xbutton.y};
  }
  return std::nullopt;
}

}  // namespace dovra::e2e
