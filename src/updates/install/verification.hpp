#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "support/minisign/minisign.hpp"
#include "support/result.hpp"

namespace dovra::updates {

// Verifies a release archive against the updater's public key and the signature text of the
// update offer, reading the archive while it arrives: "ED" signatures need no second pass.
class ArchiveVerifier {
 public:
  // Decodes the key (base64 of a minisign public-key file) and the signature (base64 of a
  // minisign signature file). A failure is kept and reported by finish(), after the download.
  ArchiveVerifier(std::string_view pubkey, std::string_view signature);

  void update(std::span<const std::uint8_t> piece);
  // `archive` holds every byte given to update(). Checks, in order: decoding, algorithm, key
  // id, signature, global signature, signed version.
  Result<void> finish(std::span<const std::uint8_t> archive, std::string_view announced_version,
                      bool require_signed_version);

 private:
  std::optional<Error> error_;
  std::optional<minisign::Signature> signature_;
  std::optional<minisign::Verifier> verifier_;
};

// All at once, for bytes already in memory.
Result<void> verify_archive(std::string_view pubkey, std::string_view signature,
                            std::span<const std::uint8_t> archive,
                            std::string_view announced_version, bool require_signed_version);

// The "version:" field of the trusted comment against the announced version text.
Result<void> check_signed_version(std::string_view trusted_comment,
                                  std::string_view announced_version, bool require_signed_version);

}  // namespace dovra::updates
