/*
 * Builds real GTK windows on the shared test application and checks their geometry, visibility,
 * labels and closing. Each test builds from a hidden description, then pumps the main loop until
 * the window is mapped or an event arrives, because GTK and the page answer asynchronously. The
 * application outlives every test, so a window left behind would keep its label taken. Tests
 * therefore destroy their windows, or end with a close that does.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <vector>

#include "platform/builtin_pages.hpp"
#include "tests/unit/platform/gtk/gtk_test_support.hpp"

namespace dovra::platform::gtk::testing {
namespace {

using Kind = WindowEvent::Kind;

// Keeps the order and drops the other kinds, so the exact lists compared below do not depend on
// what else a window reports meanwhile.
std::vector<Kind> close_events(const std::vector<Kind>& events) {
  std::vector<Kind> kept;
  for (auto kind : events) {
    if (kind == Kind::close_requested || kind == Kind::destroyed) kept.push_back(kind);
  }
  return kept;
}

TEST(GtkWindows, TakeTheirGeometryAndTitleFromTheDescription) {
  auto description = hidden_window("geometry", BuiltinPage{"icon.svg"});
  description.visible = true;
  // The six numbers all differ, so a swapped axis, or a least size taken for the actual one, would
  // show.
  description.inner_size = LogicalSize{640, 480};
  description.min_inner_size = LogicalSize{400, 300};
  description.position = LogicalPosition{120, 90};
  auto window = build(description);
  ASSERT_TRUE(window) << window.error().message;
  GtkWindow* native = native_window_of(*window);
  // Size and position are settled with the window manager as the window is mapped, so they are
  // read only after that.
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(native)); }));

  int width = 0, height = 0, x = 0, y = 0, min_width = 0, min_height = 0;
  gtk_window_get_size(native, &width, &height);
  gtk_window_get_position(native, &x, &y);
  // The least size holds for the window's whole content, its menu bar included.
  gtk_widget_get_size_request(gtk_bin_get_child(GTK_BIN(native)), &min_width, &min_height);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);
  EXPECT_EQ(x, 120);
  EXPECT_EQ(y, 90);
  EXPECT_EQ(min_width, 400);
  EXPECT_EQ(min_height, 300);
  EXPECT_STREQ(gtk_window_get_title(native), "Dovra");
  EXPECT_NE(gtk_window_get_default_icon_list(), nullptr);
  gtk_widget_destroy(GTK_WIDGET(native));
}

TEST(GtkWindows, WithoutPositionAreCentredAndHiddenUntilShown) {
  auto window = build(hidden_window("centred", BuiltinPage{"icon.svg"}));
  ASSERT_TRUE(window);
  GtkWindow* native = native_window_of(*window);
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(native)));

  ASSERT_TRUE(window->show());
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(native)); }));
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(native, &x, &y);
  gtk_window_get_size(native, &width, &height);
  GdkRectangle screen{};
  gdk_monitor_get_geometry(gdk_display_get_primary_monitor(gdk_display_get_default()), &screen);
  // Compares centres rather than corners, so the window's default size does not matter. The 2
  // pixels absorb the halving of odd sizes: 641 / 2 gives 320. The primary monitor's own offset is
  // not added, so it has to start at 0,0.
  EXPECT_NEAR(x + width / 2, screen.width / 2, 2);
  EXPECT_NEAR(y + height / 2, screen.height / 2, 2);

  // Both calls must also succeed on a window that was never minimised.
  EXPECT_TRUE(window->unminimize());
  EXPECT_TRUE(window->focus());
  ASSERT_TRUE(window->hide());
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(native)));
  // Hiding keeps the native window, so the same one can be shown again.
  ASSERT_TRUE(window->show());
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(native)));
  gtk_widget_destroy(GTK_WIDGET(native));
}

TEST(GtkWindows, LabelsAreUniqueWhileTheWindowExists) {
  auto first = build(hidden_window("unique", BuiltinPage{"icon.svg"}));
  ASSERT_TRUE(first);
  auto second = build(hidden_window("unique", BuiltinPage{"icon.svg"}));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, "a window labelled unique already exists");

  // The refused build must leave the first window registered, so the label still leads to the same
  // native window.
  auto found = app().get_window("unique");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->native(), first->native());

  gtk_widget_destroy(GTK_WIDGET(native_window_of(*first)));
  // No main loop turn lies in between: destroying the native window has to free its label at once.
  EXPECT_FALSE(app().get_window("unique"));
  EXPECT_TRUE(build(hidden_window("unique", BuiltinPage{"icon.svg"})));
  // The window built above was not kept in a variable, so it is fetched by its label to be
  // destroyed.
  gtk_widget_destroy(GTK_WIDGET(native_window_of(*app().get_window("unique"))));
}

// The close button, Ctrl+W and the page's window.close() take the same path: listeners hear
// of the request and may keep the window.
struct CloseCase {
  // Becomes the end of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  // A plain function pointer: the lambdas below cannot capture and reach everything through the
  // window.
  void (*request_close)(const Window& window);
};

class GtkWindowClose : public ::testing::TestWithParam<CloseCase> {};

TEST_P(GtkWindowClose, ListenersMayKeepTheWindowElseItIsDestroyed) {
  auto window = build(hidden_window("closing", BuiltinPage{"icon.svg"}));
  ASSERT_TRUE(window);
  // gtk_window_close does nothing on a window that has not been realised, so a hidden one would
  // not do here.
  ASSERT_TRUE(window->show());
  ASSERT_TRUE(
      pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(native_window_of(*window))); }));
  // The window.close() case runs a script in the page, so the document has to be loaded first.
  ASSERT_TRUE(wait_for_page(view_of(*window), "document.readyState === 'complete'"));

  std::vector<Kind> events;
  bool keep = true;
  // The listener holds `events` and `keep` by reference, so changing `keep` later changes its
  // answer without registering it again.
  ASSERT_TRUE(window->on_window_event([&](WindowEvent& event) {
    events.push_back(event.kind());
    if (event.kind() == Kind::close_requested && keep) event.prevent_close();
  }));

  GetParam().request_close(*window);
  ASSERT_TRUE(pump_until([&] { return !close_events(events).empty(); }));
  // A request that is prevented must not be followed by a destroyed event, and the label still
  // finds the window.
  EXPECT_EQ(close_events(events), std::vector<Kind>{Kind::close_requested});
  EXPECT_TRUE(app().get_window("closing"));

  keep = false;
  GetParam().request_close(*window);
  // The list is never cleared: one request from the first round, then the second request and the
  // destruction make three.
  ASSERT_TRUE(pump_until([&] { return close_events(events).size() == 3; }));
  EXPECT_EQ(close_events(events),
            (std::vector<Kind>{Kind::close_requested, Kind::close_requested, Kind::destroyed}));
  EXPECT_FALSE(app().get_window("closing"));
}

INSTANTIATE_TEST_SUITE_P(Requests, GtkWindowClose,
                         ::testing::Values(CloseCase{"close_button",
                                                     [](const Window& window) {
                                                       // Sends the window a delete event from the main
                                                       // loop, as the window manager's close button would,
                                                       // so the result is only seen by pumping.
                                                       gtk_window_close(native_window_of(window));
                                                     }},
                                           CloseCase{"control_w",
                                                     [](const Window& window) {
                                                       press_control_key(native_window_of(window),
                                                                         GDK_KEY_w);
                                                     }},
                                           CloseCase{"window_close",
                                                     [](const Window& window) {
                                                       evaluate(view_of(window), "window.close()");
                                                     }}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace dovra::platform::gtk::testing
