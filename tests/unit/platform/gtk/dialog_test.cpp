/*
 * Real GTK windows are shown here and worked the way a user would work them. The dialog tests ask
 * the service for a dialog, pump the main loop until one with the expected title is visible, then
 * press a button, close it or end the application, and look at what reached the callback. The
 * modality test needs no service: it compares window groups and their grabs.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/gtk/dialogs_gtk.hpp"
#include "platform/gtk/window_modal.hpp"
#include "tests/unit/platform/gtk/gtk_test_support.hpp"

namespace dovra::platform::gtk::testing {
namespace {

// The tests find the dialog by this title, so it has to stay the same as the text they pass to
// find_dialog.
const MessageDialog kRestart{.title = "Update ready",
                             .message = "Dovra 1.2.0 is ready. Restart now to start using it.",
                             .kind = MessageKind::info,
                             .affirmative_label = "Restart now",
                             .cancel_label = "Later"};

// Returns null while no visible message dialog has the title, which lets callers poll it both for
// a dialog to appear and for it to go away.
GtkDialog* find_dialog(const std::string& title) {
  GList* toplevels = gtk_window_list_toplevels();
  GtkDialog* found = nullptr;
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    auto* window = GTK_WINDOW(item->data);
    const char* window_title = gtk_window_get_title(window);
    // A window may have no title, and comparing a std::string with null is undefined, so null is
    // ruled out first.
    if (GTK_IS_MESSAGE_DIALOG(window) && gtk_widget_get_visible(GTK_WIDGET(window)) &&
        window_title != nullptr && title == window_title) {
      found = GTK_DIALOG(window);
    }
  }
  // The list belongs to the caller but the windows in it do not, so only the list is freed.
  g_list_free(toplevels);
  return found;
}

std::string text_of(GtkDialog* dialog) {
  gchar* text = nullptr;
  // g_object_get hands out a new copy of the string, which is freed once its text is in the
  // std::string.
  g_object_get(dialog, "text", &text, nullptr);
  std::string copy = text != nullptr ? text : "";
  g_free(text);
  return copy;
}

// Gives an empty string when the dialog has no button for the response, so a missing button shows
// up as a wrong label.
std::string button_label(GtkDialog* dialog, GtkResponseType response) {
  GtkWidget* button = gtk_dialog_get_widget_for_response(dialog, response);
  return button != nullptr ? gtk_button_get_label(GTK_BUTTON(button)) : "";
}

// A page's dialog or a permission question holds up its own window only; two at once on one
// window both hold it, and the app's other windows take input meanwhile.
TEST(GtkWindowModal, AQuestionHoldsItsOwnWindowAndNoOther) {
  GtkWidget* page = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* other = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* first = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* second = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_show(page);
  gtk_widget_show(other);
  make_modal_to_parent(GTK_WINDOW(first), GTK_WINDOW(page));
  make_modal_to_parent(GTK_WINDOW(second), GTK_WINDOW(page));
  gtk_widget_show(first);
  gtk_widget_show(second);

  GtkWindowGroup* held = gtk_window_get_group(GTK_WINDOW(page));
  EXPECT_EQ(gtk_window_get_group(GTK_WINDOW(first)), held);
  EXPECT_EQ(gtk_window_get_group(GTK_WINDOW(second)), held);
  // GTK keeps input grabs per window group. The questions share the page's group and hold a grab
  // there, while the other window's group has none and so still takes input.
  EXPECT_NE(gtk_window_group_get_current_grab(held), nullptr);
  EXPECT_EQ(gtk_window_group_get_current_grab(gtk_window_get_group(GTK_WINDOW(other))), nullptr);

  // The questions go before the page they belong to.
  for (GtkWidget* window : {second, first, other, page}) gtk_widget_destroy(window);
}

TEST(GtkDialogService, ShowsTheTextsAndButtonsAndReportsTheButtonPressed) {
  GtkDialogs dialogs;
  for (bool press_affirmative : {false, true}) {
    std::optional<bool> answer;
    dialogs.show(kRestart, [&](bool affirmative) { answer = affirmative; });
    GtkDialog* dialog = nullptr;
    ASSERT_TRUE(pump_until([&] { return (dialog = find_dialog("Update ready")) != nullptr; }));
    EXPECT_EQ(text_of(dialog), "Dovra 1.2.0 is ready. Restart now to start using it.");
    EXPECT_EQ(button_label(dialog, GTK_RESPONSE_ACCEPT), "Restart now");
    EXPECT_EQ(button_label(dialog, GTK_RESPONSE_CANCEL), "Later");
    // The affirmative button is the default one, so Enter presses it.
    EXPECT_TRUE(
        gtk_widget_has_default(gtk_dialog_get_widget_for_response(dialog, GTK_RESPONSE_ACCEPT)));
    gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(
        dialog, press_affirmative ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL)));
    ASSERT_TRUE(pump_until([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, press_affirmative);
    // The first dialog has to be gone before the next round, or find_dialog could return it in
    // place of the new one.
    EXPECT_TRUE(pump_until([&] { return find_dialog("Update ready") == nullptr; }));
  }
}

TEST(GtkDialogService, ClosingTheDialogOrEndingTheApplicationAnswersFalse) {
  GtkDialogs dialogs;
  std::optional<bool> closed_answer;
  dialogs.show(kRestart, [&](bool affirmative) { closed_answer = affirmative; });
  GtkDialog* dialog = nullptr;
  ASSERT_TRUE(pump_until([&] { return (dialog = find_dialog("Update ready")) != nullptr; }));
  // GTK sends this response when the user closes a dialog's window without pressing a button.
  gtk_dialog_response(dialog, GTK_RESPONSE_DELETE_EVENT);
  ASSERT_TRUE(pump_until([&] { return closed_answer.has_value(); }));
  EXPECT_FALSE(*closed_answer);

  // An exit takes the dialog down; the waiting side is released with false through the
  // answer's destruction (show_blocking's channel), not left waiting.
  bool destroyed = false;
  // Reports its own destruction through the pointer. It cannot be copied, so the report comes
  // once, when the last shared owner lets go.
  struct Flag {
    explicit Flag(bool* to_set) : set(to_set) {}
    ~Flag() { *set = true; }
    Flag(const Flag&) = delete;
    Flag& operator=(const Flag&) = delete;
    bool* set;
  };
  auto flag = std::make_shared<Flag>(&destroyed);
  std::optional<bool> exit_answer;
  dialogs.show(kRestart, [&, flag](bool affirmative) { exit_answer = affirmative; });
  ASSERT_TRUE(pump_until([&] { return find_dialog("Update ready") != nullptr; }));
  // With the test's own reference gone, only the callback kept for the dialog holds the flag, so
  // the flag is set once that callback has been destroyed.
  flag.reset();
  AppHandle gone({}, std::make_shared<const AppHandle::Facts>());
  dialogs.on_exit(gone);
  EXPECT_TRUE(pump_until([&] { return destroyed; }));
  // The callback is dropped at exit without being called.
  EXPECT_FALSE(exit_answer.has_value());
  EXPECT_EQ(find_dialog("Update ready"), nullptr);
}

}  // namespace
}  // namespace dovra::platform::gtk::testing
