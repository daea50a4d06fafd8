#pragma once

// Reading and checking minisign public keys and signatures (the published minisign format),
// with the archive's hash computed piece by piece while it arrives.

#include <sodium.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace dovra::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  std::array<char, 2> algorithm{};  // "Ed"
  KeyId key_id{};
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> key{};
};

struct Signature {
  std::array<char, 2> algorithm{};  // "Ed": over the data; "ED": over its BLAKE2b-512 hash
  KeyId key_id{};
  std::array<std::uint8_t, crypto_sign_BYTES> signature{};
  std::string trusted_comment;  // without the "trusted comment: " prefix
  std::array<std::uint8_t, crypto_sign_BYTES> global_signature{};

  bool prehashed() const { return algorithm == std::array<char, 2>{'E', 'D'}; }
};

// The text of a public-key file: an untrusted comment line and the key line.
Result<PublicKey> parse_public_key(std::string_view file_text);
// The text of a signature file: untrusted comment, signature, trusted comment, global
// signature. Malformed text fails with "Invalid encoding in minisign data".
Result<Signature> parse_signature(std::string_view file_text);

// The algorithm and key checks, before any data is looked at.
Result<void> check_signer(const PublicKey& key, const Signature& signature);

// Checks a signature over data that arrives in pieces. For "ED" signatures only the running
// BLAKE2b-512 state is kept; "Ed" signatures need the whole data again at the end.
class Verifier {
 public:
  Verifier(const PublicKey& key, const Signature& signature);

  void update(std::span<const std::uint8_t> piece);
  // `whole` is the same data that went through update(); read only for "Ed" signatures.
  // Fails with "The signature verification failed" when either signature does not hold.
  Result<void> finish(std::span<const std::uint8_t> whole);

 private:
  PublicKey key_;
  Signature signature_;
  crypto_generichash_blake2b_state hash_state_{};
};

}  // namespace dovra::minisign
