#include "platform/gtk/spell_checking.hpp"

#include <algorithm>
#include <string_view>

#include "support/glib/gobject_ptr.hpp"

namespace dovra::platform::gtk {
namespace {

constexpr const char* kLanguageWithoutLocale = "en_US";

}  // namespace

std::vector<std::string> spelling_languages(const char* const* locale_names) {
  std::vector<std::string> languages;
  for (; locale_names && *locale_names; ++locale_names) {
    std::string_view name = *locale_names;
    // Encoding and modifier do not change the language: "sr_RS.UTF-8@latin" -> "sr_RS".
    name = name.substr(0, name.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") continue;
    const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    });
    if (!plain) continue;
    std::string language(name);
    if (std::find(languages.begin(), languages.end(), language) == languages.end()) {
      languages.push_back(std::move(language));
    }
  }
  if (languages.empty()) languages.emplace_back(kLanguageWithoutLocale);
  return languages;
}

void enable_spell_checking(WebKitWebContext* context) {
  const auto languages = spelling_languages(g_get_language_names());
  std::vector<const char*> names;
  for (const auto& language : languages) names.push_back(language.c_str());
  names.push_back(nullptr);
  webkit_web_context_set_spell_checking_languages(context, names.data());
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
}

struct DeferredSpellChecking::State {
  glib::GObjectPtr<WebKitWebContext> context;
  bool enabled = false;

  // The engine says only whether the selection is in an editable field, so a page can do no
  // more with it than switch spell checking on by focusing one.
  static void editor_state_changed(WebKitEditorState* editor, gpointer data) {
    auto& state = **static_cast<std::shared_ptr<State>*>(data);
    if (state.enabled || !webkit_editor_state_is_paste_available(editor)) return;
    state.enabled = true;
    enable_spell_checking(state.context.get());
  }
};

DeferredSpellChecking::DeferredSpellChecking(WebKitWebContext* context)
    : state_(std::make_shared<State>(
          State{.context = glib::GObjectPtr<WebKitWebContext>::retain(context)})) {}

void DeferredSpellChecking::watch(WebKitWebView* view) {
  if (state_->enabled) return;
  // The connection holds the state, so it outlives whichever of view and owner goes first.
  g_signal_connect_data(
      webkit_web_view_get_editor_state(view), "changed", G_CALLBACK(State::editor_state_changed),
      new std::shared_ptr<State>(state_),
      [](gpointer held, GClosure*) { delete static_cast<std::shared_ptr<State>*>(held); },
      GConnectFlags{});
}

}  // namespace dovra::platform::gtk
