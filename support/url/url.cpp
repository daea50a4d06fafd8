// URL serialisation, component getters and origins.

#include "support/url/url.hpp"

namespace dovra::url {

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) {
  // "file" is named separately because it is special but has no default port.
  return scheme == "file" || default_port(scheme).has_value();
}

bool Url::is_special() const { return is_special_scheme(scheme_); }

// Builds href_ from the components. It must run again after any of them changes, because
// serialize() reads only the stored text.
void Url::refresh_href() {
  std::string out = scheme_ + ":";
  if (host_) {
    out += "//";
    // A password without a name is kept, as ":pw@".
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty()) out += ":" + password_;
      out += "@";
    }
    out += serialize_host(*host_);
    if (port_) out += ":" + std::to_string(*port_);
  } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
    // Without it "//" at the start of the path would read back as an authority.
    out += "/.";
  }
  out += pathname();
  if (query_) out += "?" + *query_;
  if (fragment_) out += "#" + *fragment_;
  href_ = std::move(out);
}

std::string Url::serialize(bool exclude_fragment) const {
  if (!exclude_fragment || !fragment_) return href_;
  return href_.substr(0, href_.size() - fragment_->size() - 1);
}

std::string Url::protocol() const { return scheme_ + ":"; }

std::string Url::host() const {
  if (!host_) return {};
  if (!port_) return serialize_host(*host_);
  return serialize_host(*host_) + ":" + std::to_string(*port_);
}

std::string Url::hostname() const { return host_ ? serialize_host(*host_) : std::string(); }

std::string Url::port() const { return port_ ? std::to_string(*port_) : std::string(); }

std::string Url::pathname() const {
  // An opaque path is returned as it is, without a leading slash.
  if (opaque_path_) return *opaque_path_;
  std::string out;
  for (const std::string& segment : path_) {
    out += '/';
    out += segment;
  }
  return out;
}

// An empty query gives an empty string here, although href_ still shows the "?".
std::string Url::search() const { return query_ && !query_->empty() ? "?" + *query_ : ""; }

std::string Url::hash() const { return fragment_ && !fragment_->empty() ? "#" + *fragment_ : ""; }

Origin Url::origin() const {
  if (scheme_ == "blob") {
    // A blob URL belongs to the origin of the web URL it wraps.
    Result<Url> inner = parse(pathname());
    // Only http and https are followed, so the recursion stops after one level.
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
    return Origin::opaque();
  }
  // Schemes without a default port fall through to an opaque origin.
  if (host_ && scheme_ != "file" && default_port(scheme_)) {
    return Origin::tuple(scheme_, *host_, port_);
  }
  return Origin::opaque();
}

Origin Origin::tuple(std::string scheme, Host host, std::optional<std::uint16_t> port) {
  // Dropping the default port lets same_origin compare ports directly: https with 443 equals https
  // with none.
  if (port && port == default_port(scheme)) port.reset();
  Origin origin;
  origin.tuple_ = Tuple{std::move(scheme), std::move(host), port};
  return origin;
}

// These getters need a tuple origin; on an opaque one value() throws std::bad_optional_access.
const std::string& Origin::scheme() const { return tuple_.value().scheme; }
const Host& Origin::host() const { return tuple_.value().host; }
std::optional<std::uint16_t> Origin::port() const { return tuple_.value().port; }

std::uint16_t Origin::effective_port() const {
  // Gives 0 when there is neither a stored port nor a default for the scheme.
  return port().value_or(default_port(scheme()).value_or(0));
}

std::string Origin::serialize() const {
  if (!tuple_) return "null";
  std::string out = tuple_->scheme + "://" + serialize_host(tuple_->host);
  if (tuple_->port) out += ":" + std::to_string(*tuple_->port);
  return out;
}

bool Origin::same_origin(const Origin& other) const {
  // An opaque origin matches nothing, not even itself.
  if (!tuple_ || !other.tuple_) return false;
  return tuple_->scheme == other.tuple_->scheme && tuple_->host == other.tuple_->host &&
         tuple_->port == other.tuple_->port;
}

bool is_web_page_of(const Url& url, std::string_view origin) {
  // Opaque origins all serialise to "null", so equal text would not show that they are the same.
  if (origin.empty() || origin == "null") return false;
  const auto& scheme = url.scheme();
  return (scheme == "http" || scheme == "https") && url.origin().serialize() == origin;
}

}  // namespace dovra::url
