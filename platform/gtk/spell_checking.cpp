#include "platform/gtk/spell_checking.hpp"

#include <algorithm>
#include <string_view>

#include "platform/builtin_pages.hpp"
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

  static gboolean enable_when_idle(gpointer data) {
    auto& state = **static_cast<std::shared_ptr<State>*>(data);
    enable_spell_checking(state.context.get());
    return G_SOURCE_REMOVE;
  }

  static void release(gpointer held) { delete static_cast<std::shared_ptr<State>*>(held); }

  static void load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto& state = *static_cast<std::shared_ptr<State>*>(data);
    if (event != WEBKIT_LOAD_FINISHED || state->enabled) return;
    const char* uri = webkit_web_view_get_uri(view);
    if (uri == nullptr || is_builtin_page_uri(uri)) return;
    state->enabled = true;
    // After what the page still has to do in this turn of the loop.
    g_idle_add_full(G_PRIORITY_LOW, enable_when_idle, new std::shared_ptr<State>(state), release);
  }
};

DeferredSpellChecking::DeferredSpellChecking(WebKitWebContext* context)
    : state_(std::make_shared<State>(
          State{.context = glib::GObjectPtr<WebKitWebContext>::retain(context)})) {}

void DeferredSpellChecking::watch(WebKitWebView* view) {
  if (state_->enabled) return;
  // Each connection holds the state, so it outlives whichever of view and owner goes first.
  g_signal_connect_data(
      view, "load-changed", G_CALLBACK(State::load_changed), new std::shared_ptr<State>(state_),
      [](gpointer held, GClosure*) { State::release(held); }, GConnectFlags{});
}

}  // namespace dovra::platform::gtk
