// The basic URL parser: a state machine over the input's code points.

#include <cstddef>
#include <limits>

#include "support/text/utf8.hpp"
#include "support/url/ascii.hpp"
#include "support/url/host_parser.hpp"
#include "support/url/percent_encoding.hpp"
#include "support/url/url.hpp"

namespace dovra::url {
namespace {

using detail::ascii_lower;
using detail::EncodeSet;
using detail::is_ascii_alpha;
using detail::is_ascii_alphanumeric;
using detail::is_ascii_digit;
using detail::percent_encode;

// Lies above the Unicode range, so it can't be mistaken for a decoded code point.
constexpr char32_t kEof = std::numeric_limits<char32_t>::max();

// Handlers that only decide where to go next often step pointer_ back by one, so that the state
// they choose sees the same code point.
enum class State {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  path_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

bool is_c0_control_or_space(char32_t c) { return c <= 0x20; }
bool is_tab_or_newline(char32_t c) { return c == '\t' || c == '\n' || c == '\r'; }

// Strips leading and trailing C0 controls and spaces, drops every tab and newline.
std::u32string preprocess(std::string_view bytes) {
  // Decoding comes first, so the parser's positions count code points, not bytes.
  const std::u32string decoded = text::decode_utf8(bytes);
  std::size_t begin = 0;
  std::size_t end = decoded.size();
  while (begin < end && is_c0_control_or_space(decoded[begin])) ++begin;
  while (end > begin && is_c0_control_or_space(decoded[end - 1])) --end;
  std::u32string input;
  input.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) {
    // Tabs and newlines vanish even inside a token: "ht", a tab and "tp:" read as "http:".
    if (!is_tab_or_newline(decoded[i])) input.push_back(decoded[i]);
  }
  return input;
}

// "c:" or "c|" (normalized: only "c:").
bool is_windows_drive_letter(std::string_view s, bool normalized = false) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || (!normalized && s[1] == '|'));
}

// Only the first argument is folded, so the second must already be lower-case.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(static_cast<unsigned char>(a[i])) != static_cast<unsigned char>(lower[i])) {
      return false;
    }
  }
  return true;
}

bool is_single_dot_segment(std::string_view s) {
  return s == "." || equals_ignoring_ascii_case(s, "%2e");
}

bool is_double_dot_segment(std::string_view s) {
  return s == ".." || equals_ignoring_ascii_case(s, ".%2e") ||
         equals_ignoring_ascii_case(s, "%2e.") || equals_ignoring_ascii_case(s, "%2e%2e");
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). authority_state uses it to
// turn a buffer's length into a distance in input_.
std::size_t code_point_count(std::string_view utf8) {
  std::size_t count = 0;
  for (char c : utf8) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

}  // namespace

// Holds the state of one parse. run() feeds code points to the handler of the current state, which
// fills url_, collects text in buffer_ and may move pointer_. A handler returns false only through
// fail(), which ends the parse. One object serves one run, since the result is moved out of it.
class Parser {
 public:
  // The base is kept as a pointer, so it must stay alive until run() returns.
  Parser(std::string_view input, const Url* base) : input_(preprocess(input)), base_(base) {}

  std::variant<Url, ParseError> run() {
    const auto end = static_cast<std::ptrdiff_t>(input_.size());
    for (pointer_ = 0;; ++pointer_) {
      c_ = pointer_ < end ? input_[static_cast<std::size_t>(pointer_)] : kEof;
      if (!step()) return ParseError{std::move(failure_)};
      // The end is tested after the step, so the handlers get to see kEof. A handler that steps
      // back at the end puts pointer_ below it, and the loop then hands kEof to the next state as
      // well.
      if (pointer_ >= end) break;
    }
    // The handlers set only components, so the serialised form is built once, here.
    url_.refresh_href();
    return std::move(url_);
  }

 private:
  bool step() {
    switch (state_) {
      case State::scheme_start:
        return scheme_start_state();
      case State::scheme:
        return scheme_state();
      case State::no_scheme:
        return no_scheme_state();
      case State::special_relative_or_authority:
        return special_relative_or_authority_state();
      case State::path_or_authority:
        return path_or_authority_state();
      case State::relative:
        return relative_state();
      case State::relative_slash:
        return relative_slash_state();
      case State::special_authority_slashes:
        return special_authority_slashes_state();
      case State::special_authority_ignore_slashes:
        return special_authority_ignore_slashes_state();
      case State::authority:
        return authority_state();
      case State::host:
        return host_state();
      case State::port:
        return port_state();
      case State::file:
        return file_state();
      case State::file_slash:
        return file_slash_state();
      case State::file_host:
        return file_host_state();
      case State::path_start:
        return path_start_state();
      case State::path:
        return path_state();
      case State::opaque_path:
        return opaque_path_state();
      case State::query:
        return query_state();
      case State::fragment:
        return fragment_state();
    }
    return fail("unreachable-state");
  }

  // Returns false so that a handler can record the error and stop in one statement.
  bool fail(std::string name) {
    failure_ = std::move(name);
    return false;
  }

  // The code point after the current one, or EOF.
  char32_t peek(std::size_t ahead = 1) const {
    // pointer_ must not be negative here, so callers look ahead before they step back.
    const auto index = static_cast<std::size_t>(pointer_) + ahead;
    return index < input_.size() ? input_[index] : kEof;
  }
  bool remaining_starts_with(char32_t c) const { return peek() == c; }

  // From the current code point on: a drive letter ("C:" or "C|") followed by
  // nothing or by / \ ? #.
  bool starts_with_windows_drive_letter() const {
    const auto at = [&](std::size_t offset) { return peek(offset); };
    if (!is_ascii_alpha(at(0)) || (at(1) != ':' && at(1) != '|')) return false;
    const char32_t next = at(2);
    return next == kEof || next == '/' || next == '\\' || next == '?' || next == '#';
  }

  bool is_special_backslash() const { return special_ && c_ == '\\'; }
  bool ends_authority() const {
    return c_ == kEof || c_ == '/' || c_ == '?' || c_ == '#' || is_special_backslash();
  }

  // Keeps special_ in step with the scheme; other code should not assign scheme_ directly.
  void set_scheme(std::string scheme) {
    url_.scheme_ = std::move(scheme);
    special_ = is_special_scheme(url_.scheme_);
  }

  void append_to_buffer(char32_t c) { text::append_utf8(buffer_, c); }

  void start_query() {
    url_.query_ = "";
    state_ = State::query;
  }
  void start_fragment() {
    url_.fragment_ = "";
    state_ = State::fragment;
  }

  // Drops the last path segment, but never a file URL's lone drive letter.
  void shorten_path() {
    auto& path = url_.path_;
    if (url_.scheme_ == "file" && path.size() == 1 && is_windows_drive_letter(path[0], true)) {
      return;
    }
    if (!path.empty()) path.pop_back();
  }

  bool scheme_start_state() {
    if (is_ascii_alpha(c_)) {
      buffer_.push_back(static_cast<char>(ascii_lower(c_)));
      state_ = State::scheme;
    } else {
      state_ = State::no_scheme;
      // Undoes the loop's increment, so no_scheme reads this code point again. On the first one
      // pointer_ becomes -1, which is why it is signed.
      --pointer_;
    }
    return true;
  }

  bool scheme_state() {
    if (is_ascii_alphanumeric(c_) || c_ == '+' || c_ == '-' || c_ == '.') {
      buffer_.push_back(static_cast<char>(ascii_lower(c_)));
      return true;
    }
    if (c_ != ':') {
      // Not a scheme after all: read the whole input again as a relative URL.
      buffer_.clear();
      state_ = State::no_scheme;
      // The loop's increment brings this to 0, the start of the input.
      pointer_ = -1;
      return true;
    }
    set_scheme(std::move(buffer_));
    // A moved-from string has no guaranteed content, so it is cleared before reuse.
    buffer_.clear();
    if (url_.scheme_ == "file") {
      state_ = State::file;
    } else if (special_ && base_ != nullptr && base_->scheme_ == url_.scheme_) {
      state_ = State::special_relative_or_authority;
    } else if (special_) {
      state_ = State::special_authority_slashes;
    } else if (remaining_starts_with('/')) {
      state_ = State::path_or_authority;
      // Skips the slash just peeked at; the next state looks at what follows it.
      ++pointer_;
    } else {
      url_.opaque_path_ = "";
      state_ = State::opaque_path;
    }
    return true;
  }

  bool no_scheme_state() {
    // Without a base there is nothing to resolve against, and a base with an opaque path accepts
    // only a fragment.
    if (base_ == nullptr || (base_->has_opaque_path() && c_ != '#')) {
      return fail("missing-scheme-non-relative-URL");
    }
    if (base_->has_opaque_path()) {
      // Only a fragment can be resolved against an opaque path.
      set_scheme(base_->scheme_);
      url_.opaque_path_ = base_->opaque_path_;
      url_.query_ = base_->query_;
      start_fragment();
    } else {
      // The base's scheme is not "file" in the relative state, because file URLs have rules of
      // their own for hosts and drive letters.
      state_ = base_->scheme_ == "file" ? State::file : State::relative;
      --pointer_;
    }
    return true;
  }

  bool special_relative_or_authority_state() {
    if (c_ == '/' && remaining_starts_with('/')) {
      state_ = State::special_authority_ignore_slashes;
      ++pointer_;
    } else {
      state_ = State::relative;
      --pointer_;
    }
    return true;
  }

  bool path_or_authority_state() {
    if (c_ == '/') {
      state_ = State::authority;
    } else {
      state_ = State::path;
      --pointer_;
    }
    return true;
  }

  bool relative_state() {
    // Must come before the backslash test below, which depends on special_.
    set_scheme(base_->scheme_);
    if (c_ == '/' || is_special_backslash()) {
      state_ = State::relative_slash;
      return true;
    }
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
    url_.path_ = base_->path_;
    // With an empty rest the base's path and query stay as copied; the base's fragment is not
    // taken over.
    url_.query_ = base_->query_;
    if (c_ == '?') {
      start_query();
    } else if (c_ == '#') {
      start_fragment();
    } else if (c_ != kEof) {
      url_.query_.reset();
      // The base's last segment is replaced: "c" on "/a/b" drops "b" and gives "/a/c".
      shorten_path();
      state_ = State::path;
      --pointer_;
    }
    return true;
  }

  bool relative_slash_state() {
    if (special_ && (c_ == '/' || c_ == '\\')) {
      state_ = State::special_authority_ignore_slashes;
    } else if (c_ == '/') {
      state_ = State::authority;
    } else {
      // A single slash keeps the base's authority but starts from an empty path and no query.
      url_.username_ = base_->username_;
      url_.password_ = base_->password_;
      url_.host_ = base_->host_;
      url_.port_ = base_->port_;
      state_ = State::path;
      --pointer_;
    }
    return true;
  }

  bool special_authority_slashes_state() {
    // The slashes are optional here: "http:h" with no base still goes on to read "h" as the
    // authority.
    state_ = State::special_authority_ignore_slashes;
    if (c_ == '/' && remaining_starts_with('/')) {
      ++pointer_;
    } else {
      --pointer_;
    }
    return true;
  }

  bool special_authority_ignore_slashes_state() {
    // Any number of slashes may precede the authority of a special URL.
    if (c_ != '/' && c_ != '\\') {
      state_ = State::authority;
      --pointer_;
    }
    return true;
  }

  bool authority_state() {
    if (c_ == '@') {
      // Everything up to the last "@" is userinfo; earlier ones become "%40".
      if (at_sign_seen_) buffer_.insert(0, "%40");
      at_sign_seen_ = true;
      for (char byte : buffer_) {
        // Only the first colon splits name from password; later ones are encoded. The flag
        // outlives each "@", so "a:b@c@h" gives the name "a" and the password "b%40c".
        if (byte == ':' && !password_token_seen_) {
          password_token_seen_ = true;
          continue;
        }
        percent_encode(password_token_seen_ ? url_.password_ : url_.username_,
                       std::string_view(&byte, 1), EncodeSet::userinfo);
      }
      buffer_.clear();
    } else if (ends_authority()) {
      if (at_sign_seen_ && buffer_.empty()) return fail("host-missing");
      // Read the text after the userinfo again, as the host.
      pointer_ -= static_cast<std::ptrdiff_t>(code_point_count(buffer_) + 1);
      buffer_.clear();
      state_ = State::host;
    } else {
      append_to_buffer(c_);
    }
    return true;
  }

  bool host_state() {
    // Inside brackets a colon is part of an IPv6 address, as in "[::1]", and does not start a
    // port.
    if (c_ == ':' && !inside_brackets_) {
      if (buffer_.empty()) return fail("host-missing");
      return take_host(State::port);
    }
    if (ends_authority()) {
      // path_start has to see the delimiter, or kEof, again.
      --pointer_;
      if (special_ && buffer_.empty()) return fail("host-missing");
      return take_host(State::path_start);
    }
    if (c_ == '[') inside_brackets_ = true;
    if (c_ == ']') inside_brackets_ = false;
    append_to_buffer(c_);
    return true;
  }

  // Shared by both ways out of host_state. Schemes that are not special get opaque host parsing.
  bool take_host(State next) {
    Result<Host> host = detail::parse_host(buffer_, !special_);
    if (!host) return fail(host.error().message);
    url_.host_ = std::move(*host);
    buffer_.clear();
    state_ = next;
    return true;
  }

  bool port_state() {
    if (is_ascii_digit(c_)) {
      buffer_.push_back(static_cast<char>(c_));
      return true;
    }
    if (!ends_authority()) return fail("port-invalid");
    if (!buffer_.empty()) {
      std::uint32_t port = 0;
      for (char digit : buffer_) {
        port = port * 10 + static_cast<std::uint32_t>(digit - '0');
        // Checking after each digit keeps the sum small, so a long run of digits can't overflow.
        // Leading zeros are harmless: "00080" is 80.
        if (port > 65535) return fail("port-out-of-range");
      }
      if (default_port(url_.scheme_) == port) {
        url_.port_.reset();
      } else {
        url_.port_ = static_cast<std::uint16_t>(port);
      }
      buffer_.clear();
    }
    state_ = State::path_start;
    --pointer_;
    return true;
  }

  bool file_state() {
    set_scheme("file");
    // Set rather than left absent, so that the serialised URL still gets its "//".
    url_.host_ = EmptyHost{};
    if (c_ == '/' || c_ == '\\') {
      state_ = State::file_slash;
      return true;
    }
    if (base_ == nullptr || base_->scheme_ != "file") {
      state_ = State::path;
      --pointer_;
      return true;
    }
    url_.host_ = base_->host_;
    url_.path_ = base_->path_;
    url_.query_ = base_->query_;
    if (c_ == '?') {
      start_query();
    } else if (c_ == '#') {
      start_fragment();
    } else if (c_ != kEof) {
      // The query was copied for the case where the input adds no path; a new path drops it.
      url_.query_.reset();
      // A drive letter starts a new path rather than resolving against the base's.
      if (!starts_with_windows_drive_letter()) {
        shorten_path();
      } else {
        url_.path_.clear();
      }
      state_ = State::path;
      --pointer_;
    }
    return true;
  }

  bool file_slash_state() {
    if (c_ == '/' || c_ == '\\') {
      state_ = State::file_host;
      return true;
    }
    // Only the host and perhaps the drive come from the base; the rest of its path is dropped.
    if (base_ != nullptr && base_->scheme_ == "file") {
      url_.host_ = base_->host_;
      // "/path" on a base with a drive letter stays on that drive.
      if (!starts_with_windows_drive_letter() && !base_->path_.empty() &&
          is_windows_drive_letter(base_->path_[0], true)) {
        url_.path_.push_back(base_->path_[0]);
      }
    }
    state_ = State::path;
    --pointer_;
    return true;
  }

  bool file_host_state() {
    if (!(c_ == kEof || c_ == '/' || c_ == '\\' || c_ == '?' || c_ == '#')) {
      append_to_buffer(c_);
      return true;
    }
    // The delimiter is left for the next state in each case below.
    --pointer_;
    if (is_windows_drive_letter(buffer_)) {
      // "file://C:/" names a drive, not a host; the buffer becomes the first segment.
      state_ = State::path;
      return true;
    }
    if (buffer_.empty()) {
      url_.host_ = EmptyHost{};
      state_ = State::path_start;
      return true;
    }
    Result<Host> host = detail::parse_host(buffer_, !special_);
    if (!host) return fail(host.error().message);
    if (const auto* domain = std::get_if<Domain>(&*host); domain && domain->name == "localhost") {
      *host = EmptyHost{};
    }
    url_.host_ = std::move(*host);
    buffer_.clear();
    state_ = State::path_start;
    return true;
  }

  bool path_start_state() {
    if (special_) {
      state_ = State::path;
      if (c_ != '/' && c_ != '\\') --pointer_;
    } else if (c_ == '?') {
      start_query();
    } else if (c_ == '#') {
      start_fragment();
    } else if (c_ != kEof) {
      state_ = State::path;
      if (c_ != '/') --pointer_;
    }
    return true;
  }

  bool path_state() {
    const bool slash = c_ == '/' || is_special_backslash();
    if (!(slash || c_ == kEof || c_ == '?' || c_ == '#')) {
      // "%" is not in the path set, so existing escapes pass unchanged and "%2e" can still be
      // recognised as a dot below.
      percent_encode(buffer_, c_, EncodeSet::path);
      return true;
    }
    auto& path = url_.path_;
    if (is_double_dot_segment(buffer_)) {
      shorten_path();
      // A final dot segment leaves a trailing slash: "/a/b/.." shortens to "a", then adds an empty
      // segment and gives "/a/".
      if (!slash) path.emplace_back();
    } else if (is_single_dot_segment(buffer_)) {
      if (!slash) path.emplace_back();
    } else {
      // Only the first segment of a file URL can be a drive letter, and "C|" is stored as "C:",
      // the form shorten_path looks for.
      if (url_.scheme_ == "file" && path.empty() && is_windows_drive_letter(buffer_)) {
        buffer_[1] = ':';
      }
      path.push_back(std::move(buffer_));
    }
    buffer_.clear();
    if (c_ == '?') start_query();
    if (c_ == '#') start_fragment();
    return true;
  }

  bool opaque_path_state() {
    if (c_ == '?') {
      start_query();
    } else if (c_ == '#') {
      start_fragment();
    } else if (c_ == ' ') {
      // A space right before the query or fragment would be lost to trimming
      // when the URL is parsed again without them.
      const char32_t next = peek();
      *url_.opaque_path_ += (next == '?' || next == '#') ? "%20" : " ";
    } else if (c_ != kEof) {
      // Only controls and non-ASCII are encoded, so quotes, brackets and the like stay as written.
      percent_encode(*url_.opaque_path_, c_, EncodeSet::c0_control);
    }
    return true;
  }

  bool query_state() {
    if (c_ == '#') {
      start_fragment();
    } else if (c_ != kEof) {
      // UTF-8 is the only encoding here, so each code point is encoded as it comes.
      percent_encode(*url_.query_, c_, special_ ? EncodeSet::special_query : EncodeSet::query);
    }
    return true;
  }

  bool fragment_state() {
    // Nothing but the end of input ends a fragment; a further "#" is simply part of it.
    if (c_ != kEof) percent_encode(*url_.fragment_, c_, EncodeSet::fragment);
    return true;
  }

  const std::u32string input_;
  const Url* const base_;
  // Filled in step by step; on failure it is discarded with the parser.
  Url url_;
  State state_ = State::scheme_start;
  std::ptrdiff_t pointer_ = 0;
  char32_t c_ = kEof;
  // UTF-8 text of the token being read. It is shared by the states, so each must leave it empty
  // unless the next one is meant to continue it.
  std::string buffer_;
  std::string failure_;
  // Cached by set_scheme; it decides whether a backslash counts as a slash and how the host is
  // parsed.
  bool special_ = false;
  bool at_sign_seen_ = false;
  // Tracks "[" and "]" while host_state reads the host.
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
};

// Hands back the parser's own error type, where parse() turns it into a Result error.
std::variant<Url, ParseError> parse_detailed(std::string_view input, const Url* base) {
  return Parser(input, base).run();
}

Result<Url> parse(std::string_view input, const Url* base) {
  std::variant<Url, ParseError> parsed = parse_detailed(input, base);
  // The error's name becomes the message of the Result.
  if (auto* error = std::get_if<ParseError>(&parsed)) return make_error(std::move(error->name));
  return std::get<Url>(std::move(parsed));
}

}  // namespace dovra::url
