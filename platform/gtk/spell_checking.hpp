#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

namespace dovra::platform::gtk {

// The spell checker's languages from the user's locale names, most preferred first
// ("de_CH.UTF-8" -> "de_CH"); "C", "POSIX" and duplicates are left out. A locale that names
// no language (C.UTF-8, as on many minimal installs) gets "en_US", as other GTK apps do.
std::vector<std::string> spelling_languages(const char* const* locale_names);

// Checks the spelling in the pages' text fields in the user's languages.
void enable_spell_checking(WebKitWebContext* context);

// Switches spell checking on when the selection in a watched view is first in an editable
// field, as when the user focuses a text field. The dictionaries cost memory and hold this thread
// while they load, so a session that never types never loads them.
class DeferredSpellChecking {
 public:
  explicit DeferredSpellChecking(WebKitWebContext* context);
  void watch(WebKitWebView* view);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace dovra::platform::gtk
