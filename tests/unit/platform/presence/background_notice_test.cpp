/*
 * Pins down when the application tells the user that it keeps running without a tray icon, and
 * what it says. choose_presence turns three conditions into a Presence, which
 * should_show_background_notice combines with a flag for having shown the notice before. That flag
 * is stored as JSON text, so the round trip through serialize_background_notice and
 * parse_background_notice is checked too. The cases share no state and can run in any order.
 */
#include "platform/presence/background_notice.hpp"

#include <gtest/gtest.h>

namespace dovra::platform::presence {
namespace {

TEST(BackgroundNotice, ATrayCountsOnlyWhenAHostTookTheItem) {
  EXPECT_EQ(choose_presence(true, true, true), Presence::tray);
  EXPECT_EQ(choose_presence(false, false, false), Presence::none);
  EXPECT_EQ(choose_presence(true, false, false), Presence::none);  // a watcher without a host
  EXPECT_EQ(choose_presence(true, true, false), Presence::none);   // the item was refused
  EXPECT_EQ(choose_presence(false, true, true), Presence::none);   // the watcher went away
}

TEST(BackgroundNotice, ShownOnceAndOnlyWithoutATray) {
  EXPECT_TRUE(should_show_background_notice(Presence::none, false));
  EXPECT_FALSE(should_show_background_notice(Presence::none, true));
  EXPECT_FALSE(should_show_background_notice(Presence::tray, false));
}

TEST(BackgroundNotice, FlagFileRoundTripsAndRefusesWhatIsNotOurs) {
  EXPECT_EQ(parse_background_notice(serialize_background_notice(true)).value(), true);
  EXPECT_EQ(parse_background_notice(serialize_background_notice(false)).value(), false);
  // An object whose flag is missing or is not a boolean still parses, as not shown. Text that is
  // no object, or no JSON, is an error instead.
  EXPECT_EQ(parse_background_notice(R"({"shown":"yes"})").value(), false);
  EXPECT_EQ(parse_background_notice(R"({"other":1})").value(), false);
  EXPECT_FALSE(parse_background_notice("true").ok());
  EXPECT_FALSE(parse_background_notice("{").ok());
  EXPECT_FALSE(parse_background_notice("").ok());
}

TEST(BackgroundNotice, SaysItRunsOnHowToComeBackAndHowToQuit) {
  const auto text = background_notice_text("Dovra");
  EXPECT_EQ(text.summary, "Dovra is still running");
  EXPECT_NE(text.body.find("notifications"), std::string::npos);
  EXPECT_NE(text.body.find("open Dovra again"), std::string::npos);
  EXPECT_NE(text.body.find("Ctrl+Q"), std::string::npos);
}

}  // namespace
}  // namespace dovra::platform::presence
