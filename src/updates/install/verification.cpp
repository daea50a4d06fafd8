/*
 * Checks a downloaded release archive in two stages: its minisign signature, then the version
 * named in the signed comment. The constructor does all decoding and the signer check before any
 * archive byte is seen, and keeps the first failure. update() feeds bytes to the running verifier,
 * and finish() returns the kept error or completes both stages. verify_archive makes the same
 * three calls over one buffer.
 */
#include "src/updates/install/verification.hpp"

#include <string>

#include "support/base64/base64.hpp"
#include "support/semver/semver.hpp"
#include "support/text/utf8.hpp"

namespace dovra::updates {
namespace {

// A view, not a copy: it is valid only while `bytes` lives unchanged. Callers hold the decoded
// vector in a local until parsing is done.
std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

Result<minisign::PublicKey> decode_public_key(std::string_view pubkey) {
  auto bytes = base64::decode(pubkey);
  if (!bytes) return bytes.error();
  return minisign::parse_public_key(as_text(*bytes));
}

Result<minisign::Signature> decode_signature(std::string_view signature) {
  auto bytes = base64::decode(signature);
  if (!bytes) return bytes.error();
  if (!text::is_valid_utf8(as_text(*bytes))) {
    // Quoted whole unless it would flood the log.
    constexpr std::size_t kQuoted = 1024;
    // The limit counts characters of the undecoded text: 1024 are quoted whole, while 1025 are cut
    // to the first 1024 and followed by "...".
    const std::string quoted = signature.size() <= kQuoted
                                   ? std::string(signature)
                                   : std::string(signature.substr(0, kQuoted)) + "...";
    return make_error("The signature " + quoted +
                      " could not be decoded as text; it must be the complete text of the "
                      "signature file produced when the release was packaged");
  }
  return minisign::parse_signature(as_text(*bytes));
}

// Build metadata counts here, though semver precedence ignores it: 1.2.0+a and 1.2.0+b are
// different releases.
bool same_release(const semver::Version& a, const semver::Version& b) {
  return a.major == b.major && a.minor == b.minor && a.patch == b.patch &&
         a.pre_release == b.pre_release && a.build == b.build;
}

}  // namespace

ArchiveVerifier::ArchiveVerifier(std::string_view pubkey, std::string_view signature) {
  auto key = decode_public_key(pubkey);
  if (!key) {
    error_ = key.error();
    return;
  }
  auto decoded = decode_signature(signature);
  if (!decoded) {
    error_ = decoded.error();
    return;
  }
  if (auto signer = minisign::check_signer(*key, *decoded); !signer) {
    error_ = signer.error();
    return;
  }
  // Every earlier return set error_ and left verifier_ empty; from here it is the reverse.
  // finish() relies on this when it dereferences both optionals after testing only error_.
  signature_ = std::move(*decoded);
  verifier_.emplace(*key, *signature_);
}

void ArchiveVerifier::update(std::span<const std::uint8_t> piece) {
  // After a failed constructor there is no verifier, so pieces are dropped until finish() reports
  // the error.
  if (verifier_) verifier_->update(piece);
}

Result<void> ArchiveVerifier::finish(std::span<const std::uint8_t> archive,
                                     std::string_view announced_version,
                                     bool require_signed_version) {
  if (error_) return *error_;
  // This must precede the version check, because the trusted comment proves nothing until the
  // signatures have been verified.
  if (auto verified = verifier_->finish(archive); !verified) return verified;
  return check_signed_version(signature_->trusted_comment, announced_version,
                              require_signed_version);
}

Result<void> verify_archive(std::string_view pubkey, std::string_view signature,
                            std::span<const std::uint8_t> archive,
                            std::string_view announced_version, bool require_signed_version) {
  ArchiveVerifier verifier(pubkey, signature);
  verifier.update(archive);
  return verifier.finish(archive, announced_version, require_signed_version);
}

Result<void> check_signed_version(std::string_view trusted_comment,
                                  std::string_view announced_version, bool require_signed_version) {
  constexpr std::string_view kPrefix = "version:";
  // Walks the tab-separated fields; the first "version:" field decides and later ones are not
  // read. For "timestamp:1\tversion:1.2.0" the tab is at index 11, so 12 characters are removed
  // and "version:1.2.0" is tested next.
  while (true) {
    const auto tab = trusted_comment.find('\t');
    const auto field = trusted_comment.substr(0, tab);
    if (field.starts_with(kPrefix)) {
      const auto signed_version = field.substr(kPrefix.size());
      const auto signed_parsed = semver::parse_release(signed_version);
      const auto announced_parsed = semver::parse_release(announced_version);
      // If either text does not parse as a release, only identical texts match.
      const bool match = signed_parsed && announced_parsed
                             ? same_release(*signed_parsed, *announced_parsed)
                             : signed_version == announced_version;
      if (match) return {};
      return make_error("The update was signed for version " + std::string(signed_version) +
                        " but the update endpoint announced version " +
                        std::string(announced_version) +
                        ". The endpoint response may have been tampered with to force "
                        "installing a different release.");
    }
    if (tab == std::string_view::npos) break;
    trusted_comment.remove_prefix(tab + 1);
  }
  // Reached only when no version field exists. A field that names another version fails even if
  // `require_signed_version` is false.
  if (!require_signed_version) return {};
  return make_error(
      "The update signature does not specify the version it was signed for, which "
      "`requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
      "`requireSignedVersion`.");
}

}  // namespace dovra::updates
