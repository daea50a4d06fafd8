/*
 * Fits a page and its Content-Security-Policy to each other for one response. The policy text is
 * split into directives, the page's placeholders are replaced by nonces, the nonces and script
 * digests are added to the matching directives, and the list is joined back into text. Directives
 * keep their order, and those that need no addition keep their sources. Nonces come from a
 * caller-supplied source, for which random_nonce is the system-backed choice.
 */
#include "platform/pages/content_security_policy.hpp"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "support/text/ascii.hpp"

namespace dovra::platform {
namespace {

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text::is_ascii_white_space(text[i])) ++i;
    const auto start = i;
    while (i < text.size() && !text::is_ascii_white_space(text[i])) ++i;
    // Trailing white space leaves i at the end with nothing collected, and must not produce an
    // empty word.
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

// Splits at semicolons and takes the first word of each part as the name. Empty parts are skipped,
// so "img-src *; ; font-src 'self';" gives two directives.
std::vector<Directive> parse_directives(std::string_view policy) {
  std::vector<Directive> directives;
  while (!policy.empty()) {
    const auto semicolon = policy.find(';');
    auto words = split_words(policy.substr(0, semicolon));
    if (!words.empty()) {
      Directive directive{std::move(words.front()), {}};
      directive.sources.assign(std::make_move_iterator(words.begin() + 1),
                               std::make_move_iterator(words.end()));
      directives.push_back(std::move(directive));
    }
    if (semicolon == std::string_view::npos) break;
    policy.remove_prefix(semicolon + 1);
  }
  return directives;
}

// The named directive, created when the policy lacks it; a directive the completion adds
// sources to always admits 'self' as well.
Directive& directive_admitting_self(std::vector<Directive>& directives, std::string_view name) {
  auto found = std::find_if(directives.begin(), directives.end(), [name](const Directive& d) {
    return text::equals_ignoring_ascii_case(d.name, name);
  });
  if (found == directives.end()) {
    directives.push_back(Directive{std::string(name), {}});
    // push_back may have moved the elements, so the iterator is taken afresh. For the same reason
    // the returned reference holds only until another directive is added; complete_policy finishes
    // with script-src before it asks for style-src.
    found = directives.end() - 1;
  }
  auto& sources = found->sources;
  if (std::find(sources.begin(), sources.end(), "'self'") == sources.end()) {
    sources.emplace_back("'self'");
  }
  return *found;
}

// Puts a fresh nonce in place of every occurrence of the placeholder.
Result<std::vector<std::string>> fill_placeholders(std::string& page, std::string_view placeholder,
                                                   const NonceSource& next_nonce) {
  std::vector<std::string> nonces;
  // Each occurrence draws its own nonce, so a page with three placeholders yields three source
  // entries. The search resumes behind the inserted digits. If the source fails midway the page is
  // left partly filled, which is why complete_policy works on a copy.
  for (auto at = page.find(placeholder); at != std::string::npos; at = page.find(placeholder, at)) {
    auto nonce = next_nonce();
    if (!nonce) return nonce.error();
    nonces.push_back(std::to_string(*nonce));
    page.replace(at, placeholder.size(), nonces.back());
    at += nonces.back().size();
  }
  return nonces;
}

std::string nonce_source(std::string_view nonce) { return "'nonce-" + std::string(nonce) + "'"; }

std::string join(const std::vector<Directive>& directives) {
  std::string policy;
  for (const auto& directive : directives) {
    if (!policy.empty()) policy += "; ";
    policy += directive.name;
    for (const auto& source : directive.sources) policy += " " + source;
  }
  return policy;
}

}  // namespace

Result<CompletedPage> complete_policy(std::string_view policy,
                                      std::span<const std::string> script_digests,
                                      std::string_view page, const NonceSource& next_nonce) {
  auto directives = parse_directives(policy);
  CompletedPage completed{std::string(page), {}};

  auto script_nonces = fill_placeholders(completed.page, kScriptNoncePlaceholder, next_nonce);
  if (!script_nonces) return script_nonces.error();
  // With neither digests nor nonces the directives stay as they are. Adding script-src regardless
  // would change the policy's meaning, since a browser then stops falling back to default-src for
  // scripts.
  if (!script_digests.empty() || !script_nonces->empty()) {
    auto& script_src = directive_admitting_self(directives, "script-src");
    script_src.sources.insert(script_src.sources.end(), script_digests.begin(),
                              script_digests.end());
    for (const auto& nonce : *script_nonces) script_src.sources.push_back(nonce_source(nonce));
  }

  // Style placeholders are filled after the script ones, so a counting source that starts at 1
  // gives 1 and 2 to two script placeholders and 3 to the first style placeholder.
  auto style_nonces = fill_placeholders(completed.page, kStyleNoncePlaceholder, next_nonce);
  if (!style_nonces) return style_nonces.error();
  if (!style_nonces->empty()) {
    auto& style_src = directive_admitting_self(directives, "style-src");
    for (const auto& nonce : *style_nonces) style_src.sources.push_back(nonce_source(nonce));
  }

  completed.policy = join(directives);
  return completed;
}

// Loops until one call delivers all eight bytes. An interrupted or short read starts over with a
// full draw, so bytes from separate calls are never pieced together.
Result<std::uint64_t> random_nonce() {
  std::uint64_t nonce = 0;
  while (true) {
    const auto read = getrandom(&nonce, sizeof nonce, 0);
    if (read == static_cast<ssize_t>(sizeof nonce)) return nonce;
    // errno is only meaningful after a negative result, hence the order of the two tests.
    if (read < 0 && errno != EINTR) {
      return make_error(std::string("no random bytes for a page nonce: ") + std::strerror(errno));
    }
  }
}

}  // namespace dovra::platform
