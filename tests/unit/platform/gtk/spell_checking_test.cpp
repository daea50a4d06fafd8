/*
 * Checks how a null-terminated list of locale names becomes the spell checker's languages.
 */
#include "platform/gtk/spell_checking.hpp"

#include <gtest/gtest.h>

namespace dovra::platform::gtk {
namespace {

TEST(SpellChecking, LanguagesComeFromTheLocaleNames) {
  const char* const names[] = {"de_CH.UTF-8", "de_CH", "de.UTF-8", "de",   "sr_RS@latin",
                               "x;rm -rf",    "C",     "POSIX",    nullptr};
  // Encoding and "@latin" are cut off before duplicates go, so the first four names leave "de_CH"
  // and "de".
  EXPECT_EQ(spelling_languages(names), (std::vector<std::string>{"de_CH", "de", "sr_RS"}));
  const char* const only_c[] = {"C", nullptr};
  EXPECT_EQ(spelling_languages(only_c), std::vector<std::string>{"en_US"});
}

}  // namespace
}  // namespace dovra::platform::gtk
