// The find bar's count and remembered term, and the zoom level shown after a change, in real
// windows with key presses delivered as the keyboard delivers them.

#include <gtest/gtest.h>
// After the tests' headers: X11 defines names they use.
#include <gdk/gdkx.h>

#include <string>
#include <vector>

#include "tests/unit/platform/gtk/gtk_test_support.hpp"

namespace dovra::platform::gtk::testing {
namespace {

using namespace std::chrono_literals;

GtkWidget* find_named(GtkWidget* widget, const std::string& name) {
  if (name == gtk_widget_get_name(widget)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  struct Search {
    const std::string& name;
    GtkWidget* found = nullptr;
  } search{name};
  gtk_container_forall(
      GTK_CONTAINER(widget),
      [](GtkWidget* child, gpointer data) {
        auto& state = *static_cast<Search*>(data);
        if (!state.found) state.found = find_named(child, state.name);
      },
      &search);
  return search.found;
}

std::string label_text(GtkWindow* window, const std::string& name) {
  GtkWidget* label = find_named(GTK_WIDGET(window), name);
  return label ? gtk_label_get_text(GTK_LABEL(label)) : "<no label " + name + ">";
}

// Real key presses (XTest) into the window, which gets the focus first: "ctrl+f", "Return".
// The main loop runs meanwhile, so the window answers the X server as it would.
void xdotool(GtkWindow* window, std::vector<std::string> arguments) {
  const std::string id = std::to_string(GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(window))));
  std::vector<std::string> command{"xdotool", "windowfocus", "--sync", id};
  command.insert(command.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& argument : command) argv.push_back(argument.data());
  argv.push_back(nullptr);
  GPid pid = 0;
  GError* error = nullptr;
  ASSERT_TRUE(
      g_spawn_async(nullptr, argv.data(), nullptr,
                    static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                    nullptr, nullptr, &pid, &error))
      << error->message;
  bool ended = false;
  g_child_watch_add(
      pid,
      [](GPid child, gint, gpointer data) {
        g_spawn_close_pid(child);
        *static_cast<bool*>(data) = true;
      },
      &ended);
  ASSERT_TRUE(pump_until([&] { return ended; }));
  // The last key's effects reach the page and come back.
  pump_for(std::chrono::milliseconds(400));
}

void press(GtkWindow* window, std::vector<std::string> keys) {
  keys.insert(keys.begin(), {"key", "--delay", "60"});
  xdotool(window, std::move(keys));
}

void type(GtkWindow* window, const std::string& text) {
  xdotool(window, {"type", "--delay", "60", text});
}

class FindAndZoom : public ::testing::Test {
 protected:
  void TearDown() override { destroy_windows(labels_); }

  // A window on screen showing the page, with the keyboard focus in it.
  GtkWindow* open(const std::string& label, const std::string& html) {
    auto description = hidden_window(label, url::parse("about:blank").value());
    description.visible = true;
    auto window = build(std::move(description));
    EXPECT_TRUE(window) << window.error().message;
    labels_.push_back(label);
    WebKitWebView* view = view_of(*window);
    webkit_web_view_load_html(view, html.c_str(), "http://localhost/");
    EXPECT_TRUE(wait_for_page(view, "document.readyState === 'complete' && !!document.body"));
    GtkWindow* native = native_window_of(*window);
    gtk_window_present(native);
    return native;
  }

  std::vector<std::string> labels_;
};

TEST_F(FindAndZoom, TheFindBarCountsTheMatchesFollowsTheStepsAndKeepsItsTermForEveryWindow) {
  GtkWindow* first = open("find-first", "<p>plum, Plum</p><p>a plum tree</p><p>PLUM</p>");
  press(first, {"ctrl+f"});
  type(first, "plum");
  auto count_becomes = [&](GtkWindow* window, const std::string& expected) {
    return pump_until([&] { return label_text(window, "find-count") == expected; }, 10s);
  };
  ASSERT_TRUE(count_becomes(first, "1 of 4")) << label_text(first, "find-count");

  struct Step {
    const char* key;
    const char* count;
  };
  for (const Step& step :
       {Step{"Return", "2 of 4"}, Step{"shift+Return", "1 of 4"}, Step{"shift+Return", "4 of 4"},
        Step{"Return", "1 of 4"}, Step{"ctrl+g", "2 of 4"}}) {
    press(first, {step.key});
    EXPECT_TRUE(count_becomes(first, step.count))
        << step.key << ": expected " << step.count << ", shows " << label_text(first, "find-count");
  }

  type(first, "x");
  EXPECT_TRUE(count_becomes(first, "No matches")) << label_text(first, "find-count");
  press(first, {"BackSpace"});
  EXPECT_TRUE(count_becomes(first, "1 of 4")) << label_text(first, "find-count");
  press(first, {"Escape"});

  // Another window's bar opens with the term selected, so typing replaces it.
  GtkWindow* second = open("find-second", "<p>one plum</p><p>one pear</p>");
  press(second, {"ctrl+f"});
  ASSERT_TRUE(count_becomes(second, "1 of 1")) << label_text(second, "find-count");
  auto* entry = GTK_EDITABLE(gtk_window_get_focus(second));
  ASSERT_TRUE(GTK_IS_ENTRY(entry));
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "plum");
  int start = -1, end = -1;
  EXPECT_TRUE(gtk_editable_get_selection_bounds(entry, &start, &end));
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 4);
  type(second, "one");
  EXPECT_TRUE(count_becomes(second, "1 of 2")) << label_text(second, "find-count");
}

TEST_F(FindAndZoom, AZoomChangeShowsTheLevelForAMomentWithoutTakingTheFocus) {
  GtkWindow* window = open("zoom", "<p>zoom me</p>");
  GtkWidget* focus = gtk_window_get_focus(window);
  GtkWidget* level = find_named(GTK_WIDGET(window), "zoom-level");
  ASSERT_NE(level, nullptr);
  GtkWidget* revealer = gtk_widget_get_ancestor(level, GTK_TYPE_REVEALER);
  ASSERT_NE(revealer, nullptr);
  EXPECT_FALSE(gtk_revealer_get_reveal_child(GTK_REVEALER(revealer)));

  press(window, {"ctrl+plus"});
  EXPECT_TRUE(gtk_revealer_get_reveal_child(GTK_REVEALER(revealer)));
  EXPECT_EQ(label_text(window, "zoom-level"), "110 %");
  EXPECT_EQ(gtk_window_get_focus(window), focus);
  // A further step keeps it up with the new level; then it fades by itself.
  pump_for(500ms);
  press(window, {"ctrl+0"});
  EXPECT_EQ(label_text(window, "zoom-level"), "100 %");
  pump_for(500ms);
  EXPECT_TRUE(gtk_revealer_get_reveal_child(GTK_REVEALER(revealer)));
  EXPECT_TRUE(
      pump_until([&] { return !gtk_revealer_get_reveal_child(GTK_REVEALER(revealer)); }, 5s));
}

}  // namespace
}  // namespace dovra::platform::gtk::testing
