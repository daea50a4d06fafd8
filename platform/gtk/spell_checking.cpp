#include "platform/gtk/spell_checking.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/gtk/user_content.hpp"
#include "support/glib/gobject_ptr.hpp"

namespace dovra::platform::gtk {
namespace {

constexpr const char* kLanguageWithoutLocale = "en_US";

// A world of its own: the page's scripts cannot reach the handler, only focus a field.
constexpr const char* kWorld = "dovra-spelling";
constexpr const char* kHandler = "dovraSpelling";
// Tells the shell once per document that an editable text field got the focus. Listening on
// the window while capturing comes before any of the page's own listeners.
constexpr const char* kFocusScript = R"js((() => {
  const spellChecked = (node) =>
    node instanceof HTMLElement &&
    (node.isContentEditable || node instanceof HTMLTextAreaElement ||
      (node instanceof HTMLInputElement && (node.type === "text" || node.type === "search")));
  const focused = (event) => {
    if (!spellChecked(event.composedPath()[0])) return;
    window.removeEventListener("focusin", focused, true);
    window.webkit.messageHandlers.dovraSpelling.postMessage(null);
  };
  window.addEventListener("focusin", focused, true);
})();)js";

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

  void enable() {
    if (std::exchange(enabled, true)) return;
    enable_spell_checking(context.get());
  }

  // The message says nothing but "a field was focused", so a page can do no more with it
  // than switch spell checking on.
  static gboolean on_focused(WebKitUserContentManager*, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer data) {
    (**static_cast<std::shared_ptr<State>*>(data)).enable();
    auto nothing =
        glib::GObjectPtr<JSCValue>::adopt(jsc_value_new_null(jsc_value_get_context(message)));
    webkit_script_message_reply_return_value(reply, nothing.get());
    return TRUE;
  }
};

DeferredSpellChecking::DeferredSpellChecking(WebKitWebContext* context)
    : state_(std::make_shared<State>(
          State{.context = glib::GObjectPtr<WebKitWebContext>::retain(context)})) {}

void DeferredSpellChecking::watch(WebKitWebView* view) {
  if (state_->enabled) return;
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  // The connection holds the state, so it outlives whichever of view and owner goes first.
  if (!connect_message_handler(manager, kHandler, kWorld, G_CALLBACK(State::on_focused),
                               new std::shared_ptr<State>(state_))) {
    return;
  }
  add_document_start_script(manager, kFocusScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, kWorld);
}

}  // namespace dovra::platform::gtk
