#include <unicode/uidna.h>

#include <memory>

#include "support/url/ascii.hpp"
#include "support/url/host_parser.hpp"

namespace dovra::url::detail {
namespace {

struct IdnaCloser {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};
using IdnaHandle = std::unique_ptr<UIDNA, IdnaCloser>;

// UTS #46 non-transitional processing with bidi and joiner checks; hyphen,
// STD3 and DNS length checks stay off. The object is immutable once opened and
// ICU allows concurrent use, so one instance serves every thread.
const UIDNA* uts46() {
  static const IdnaHandle handle = [] {
    UErrorCode status = U_ZERO_ERROR;
    IdnaHandle opened(uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                          UIDNA_NONTRANSITIONAL_TO_ASCII |
                                          UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                      &status));
    return U_SUCCESS(status) ? std::move(opened) : IdnaHandle{};
  }();
  return handle.get();
}

// ICU reports these whatever the options; they belong to the checks that are off.
constexpr std::uint32_t kIgnoredErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// ICU refuses to Punycode a label of more than about a thousand code points
// (Punycode is quadratic in the label); such a host fails here, as in browsers.
Result<std::string> uts46_to_ascii(std::string_view domain) {
  const UIDNA* idna = uts46();
  // ICU takes 32-bit lengths; no real host comes near this.
  constexpr std::size_t kMaxInput = std::size_t{1} << 28;
  if (idna == nullptr || domain.size() > kMaxInput) return make_error("domain-to-ASCII");
  std::string out(domain.size() * 2 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                               static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0) {
      return make_error("domain-to-ASCII");
    }
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return make_error("domain-to-ASCII");
}

}  // namespace

Result<std::string> domain_to_ascii(std::string_view domain) {
  std::string result;
  if (is_ascii(domain)) {
    // ASCII needs only lower-casing. Labels already in Punycode ("xn--") are
    // taken as they are, not decoded and checked again, as browsers do.
    result.reserve(domain.size());
    for (char c : domain) result.push_back(static_cast<char>(ascii_lower(c)));
  } else {
    Result<std::string> converted = uts46_to_ascii(domain);
    if (!converted) return converted;
    result = std::move(*converted);
  }
  if (result.empty()) return make_error("domain-to-ASCII");
  return result;
}

}  // namespace dovra::url::detail
