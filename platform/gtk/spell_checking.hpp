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

// Switches spell checking on once a page other than a built-in one has finished loading in
// a watched view. Loading the dictionaries holds this thread for tens of milliseconds; done at
// once, that would come before the first page of the service.
class DeferredSpellChecking {
 public:
  explicit DeferredSpellChecking(WebKitWebContext* context);
  void watch(WebKitWebView* view);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace dovra::platform::gtk
