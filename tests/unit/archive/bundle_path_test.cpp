/*
 * Runs tables of archive entry names and link targets through the two path checks that keep
 * unpacked content inside its bundle folder. The first maps an entry to its place below the top
 * folder or refuses it; the second judges a link's target from the folder the link sits in.
 */
#include "support/archive/bundle_path.hpp"

#include <gtest/gtest.h>

#include <string>

namespace dovra::archive {
namespace {

TEST(PlaceInBundle, DropsTheBundleFolderAndRefusesWaysOut) {
  struct Case {
    std::string entry;
    const char* place;  // nullptr when refused
  };
  // Leaves 129 nested folders once "Top" is dropped, which has to be refused for depth alone.
  std::string deep = "Top";
  for (int i = 0; i < 129; ++i) deep += "/d";
  const Case cases[] = {
      {"Top/a/b", "a/b"}, {"Top/", ""},           {"Top", ""},
      {"./a", "a"},       {"Top//a/./b/", "a/b"}, {"Top/a/../b", nullptr},
      {"../a", nullptr},  {"Top/..", nullptr},    {"/etc/passwd", nullptr},
      {"", nullptr},      {deep, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    auto place = place_in_bundle(c.entry);
    // An empty place is a valid result, the bundle folder itself, so refusal is judged by ok() and
    // not by the text.
    ASSERT_EQ(place.ok(), c.place != nullptr);
    if (c.place) {
      EXPECT_EQ(*place, c.place);
    }
  }
}

TEST(CheckLinkTarget, AcceptsOnlyTargetsThatStayInside) {
  struct Case {
    const char* link;
    const char* target;
    bool accepted;
  };
  // Depth decides how many ".." are allowed: "a/b/l" lies two folders down, so "../../c/d" still
  // lands in the bundle, while "a/l" lies one down and "../../x" climbs out.
  const Case cases[] = {
      {"l", "x", true},
      {"l", "./x/y", true},
      {"a/l", "../x", true},
      {"a/b/l", "../../c/d", true},
      {"a/l", "../../x", false},
      {"l", "..", false},
      {"l", "/", false},
      {"l", "/etc", false},
      {"l", "", false},
      // ".." after a name could undo a link on the way: a/top -> .. makes a/top/.. the parent.
      {"l", "a/top/..", false},
      {"a/l", "./../x", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.link) + " -> " + c.target);
    EXPECT_EQ(check_link_target(c.link, c.target).ok(), c.accepted);
  }
}

}  // namespace
}  // namespace dovra::archive
