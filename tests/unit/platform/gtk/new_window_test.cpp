/*
 * Opens windows from script and from a link in an opener page, and follows each request through
 * the on_new_window hook to the child window. The hook records the request, then either refuses it
 * or builds a child that carries the engine's request object and returns that child as the
 * response. The tests read what the hook recorded and then wait on the child's native window and
 * web view, since loading and layout go on after the script call returns. The last test watches a
 * closed child's widgets until they are released.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/builtin_pages.hpp"
#include "tests/unit/platform/gtk/gtk_test_support.hpp"

namespace dovra::platform::gtk::testing {
namespace {

// An opener page whose new-window requests build a child window, or are refused.
class GtkNewWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    auto description = hidden_window("opener", url::parse("about:blank").value());
    // The hook captures the fixture, so the opener must not outlive it; TearDown destroys the
    // window while the recorded state is still there.
    description.on_new_window = [this](const url::Url& url, NewWindowFeatures features) {
      requests_.push_back(url.href());
      had_size_ = features.size.has_value() || features.position.has_value();
      had_request_ = features.request != nullptr;
      if (!allow_) return NewWindowResponse::deny();
      // The request was recorded just above, so numbering starts at child-1. TearDown looks for
      // child-1 and child-2, and a test that leaves more children open has to extend that list.
      auto child = hidden_window("child-" + std::to_string(requests_.size()),
                                 url::parse("about:blank").value());
      child.visible = true;
      // This differs from the size one test asks for, 600 by 400, so the two outcomes can be told
      // apart.
      child.inner_size = LogicalSize{1024, 768};
      // The request moves into the description and can't be read from features afterwards, which
      // is why had_request_ is set earlier.
      child.new_window_request = std::move(features.request);
      auto built = build(std::move(child));
      EXPECT_TRUE(built) << built.error().message;
      if (!built) return NewWindowResponse::deny();
      children_.push_back(*built);
      return NewWindowResponse::create(*built);
    };
    auto opener = build(std::move(description));
    ASSERT_TRUE(opener);
    opener_ = *opener;
    view_ = view_of(*opener_);
    webkit_web_view_load_html(view_, "<a id='blank' href='icon.svg' target='_blank'>icon</a>",
                              builtin_page_url("opener.html").c_str());
    // The view starts on about:blank; wait for the opener page itself.
    ASSERT_TRUE(wait_for_page(view_, "document.getElementById('blank')"));
  }

  void TearDown() override {
    for (const auto& label : {"opener", "child-1", "child-2"}) {
      if (auto window = app().get_window(label)) {
        gtk_widget_destroy(GTK_WIDGET(native_window_of(*window)));
      }
    }
  }

  bool allow_ = true;
  std::vector<std::string> requests_;
  bool had_size_ = false;
  bool had_request_ = false;
  std::vector<Window> children_;
  std::optional<Window> opener_;
  WebKitWebView* view_ = nullptr;
};

TEST_F(GtkNewWindows, WindowOpenFillsTheChildAndAppliesTheRequestedGeometry) {
  const auto url = builtin_page_url("icon.svg");
  // The window is kept in a page variable so that a later script can ask the opener where its
  // child is.
  EXPECT_EQ(evaluate(view_, "window.__child = window.open('" + url +
                                "', '', 'width=600,height=400,left=100,top=80'); "
                                "window.__child !== null"),
            "true");
  // These are checked without pumping first: window.open needs its answer before it returns, so
  // the hook has already run.
  ASSERT_EQ(requests_, std::vector<std::string>{url});
  EXPECT_FALSE(had_size_);  // the page's features are not known yet when the hook runs
  EXPECT_TRUE(had_request_);
  ASSERT_EQ(children_.size(), 1u);

  GtkWindow* child = native_window_of(children_[0]);
  WebKitWebView* child_view = view_of(children_[0]);
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(child)); }));
  // The address alone can change before the content has arrived, so the end of loading is awaited
  // too.
  ASSERT_TRUE(pump_until(
      [&] { return uri_of(child_view) == url && !webkit_web_view_is_loading(child_view); }));
  // The page gets the size it asked for; the window's menu bar comes on top of it.
  ASSERT_TRUE(pump_until([&] {
    // The web view is measured rather than the window: 600 by 400 must replace the described 1024
    // by 768, and the window itself is taller by its menu bar.
    return gtk_widget_get_allocated_width(GTK_WIDGET(child_view)) == 600 &&
           gtk_widget_get_allocated_height(GTK_WIDGET(child_view)) == 400;
  }));
  int x = 0, y = 0;
  gtk_window_get_position(child, &x, &y);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 80);
  // The opener holds the new window.
  EXPECT_EQ(evaluate(view_, "window.__child.location.href"), url);
}

TEST_F(GtkNewWindows, WithoutFeaturesTheChildKeepsItsDescribedSize) {
  evaluate(view_, "window.open('" + builtin_page_url("icon.svg") + "')");
  ASSERT_EQ(children_.size(), 1u);
  GtkWindow* child = native_window_of(children_[0]);
  WebKitWebView* child_view = view_of(children_[0]);
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(child)); }));
  EXPECT_TRUE(pump_until([&] {
    return gtk_widget_get_allocated_width(GTK_WIDGET(child_view)) == 1024 &&
           gtk_widget_get_allocated_height(GTK_WIDGET(child_view)) == 768;
  }));
}

TEST_F(GtkNewWindows, LinksAimedAtANewWindowReachTheHook) {
  evaluate(view_, "document.getElementById('blank').click()");
  // A click returns without waiting for the navigation it starts, so the request is awaited here,
  // unlike after window.open.
  ASSERT_TRUE(pump_until([&] { return !requests_.empty(); }));
  EXPECT_EQ(requests_, std::vector<std::string>{builtin_page_url("icon.svg")});
  ASSERT_EQ(children_.size(), 1u);
  WebKitWebView* child_view = view_of(children_[0]);
  ASSERT_TRUE(pump_until([&] { return uri_of(child_view) == builtin_page_url("icon.svg"); }));
}

TEST_F(GtkNewWindows, RefusedRequestsOpenNothing) {
  allow_ = false;
  EXPECT_EQ(evaluate(view_, "window.open('" + builtin_page_url("icon.svg") + "') === null"),
            "true");
  // Called without an address, window.open still reaches the hook, which sees about:blank. The
  // list below therefore holds two requests although neither made a window.
  EXPECT_EQ(evaluate(view_, "window.open() === null"), "true");
  EXPECT_EQ(requests_, (std::vector<std::string>{builtin_page_url("icon.svg"), "about:blank"}));
  EXPECT_FALSE(app().get_window("child-1"));
}

// Closed by the user or by the page that opened it, a child lets go of its web view and of
// what the engine put inside it.
TEST_F(GtkNewWindows, ClosingAChildReleasesItsWebView) {
  for (const bool by_page : {false, true}) {
    SCOPED_TRACE(by_page ? "closed by the page" : "closed by the user");
    // The fixture's lists are emptied in each round, so the size check means one new child and the
    // second round's window is called child-1 again.
    children_.clear();
    evaluate(view_, "window.__child = window.open('" + builtin_page_url("icon.svg") + "')");
    ASSERT_EQ(children_.size(), 1u);
    WebKitWebView* child_view = view_of(children_[0]);
    ASSERT_TRUE(pump_until(
        [&] { return !webkit_web_view_is_loading(child_view) && !uri_of(child_view).empty(); }));

    // The view is watched through a weak reference, which sets the flag when the object is
    // disposed of without keeping it alive. A normal reference would hold the view and defeat the
    // test.
    bool finalized = false;
    auto note = [](gpointer flag, GObject*) { *static_cast<bool*>(flag) = true; };
    g_object_weak_ref(G_OBJECT(child_view), note, &finalized);
    // The engine's own text view inside the web view, which it would leave behind.
    std::vector<std::pair<GtkWidget*, bool>> text_views;
    gtk_container_forall(
        GTK_CONTAINER(child_view),
        [](GtkWidget* widget, gpointer found) {
          if (GTK_IS_TEXT_VIEW(widget)) {
            static_cast<decltype(text_views)*>(found)->emplace_back(widget, false);
          }
        },
        &text_views);
    // The flags' addresses are handed out only after the list is complete, because growing the
    // vector would move its elements and leave the callbacks pointing at freed memory.
    for (auto& [text_view, gone] : text_views) g_object_weak_ref(G_OBJECT(text_view), note, &gone);
    if (by_page) {
      evaluate(view_, "window.__child.close()");
    } else {
      gtk_widget_destroy(GTK_WIDGET(native_window_of(children_[0])));
    }
    // The application has to forget the label before the next round can use it again.
    ASSERT_TRUE(pump_until([&] { return !app().get_window(children_[0].label()); }));
    children_.clear();
    requests_.clear();
    EXPECT_TRUE(pump_until([&] { return finalized; }, std::chrono::seconds(10)));
    // The flag lives on this round's stack. If the view is still alive, its callback is taken back
    // so that a later disposal can't write to a variable that has gone.
    if (!finalized) g_object_weak_unref(G_OBJECT(child_view), note, &finalized);
    for (auto& [text_view, gone] : text_views) {
      EXPECT_TRUE(gone) << "the engine's text view is still alive";
      // A weak reference that has fired is already removed, and its object may be freed, so only
      // the ones still pending are taken back.
      if (!gone) g_object_weak_unref(G_OBJECT(text_view), note, &gone);
    }
  }
}

}  // namespace
}  // namespace dovra::platform::gtk::testing
