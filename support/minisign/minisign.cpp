/*
 * Parses minisign key and signature texts and verifies Ed25519 signatures with libsodium. The
 * parsers check only the layout; check_signer() then compares algorithms and key ids, which
 * Verifier does not repeat, so callers need to run it first. After that, the data goes through
 * Verifier::update() piece by piece, and finish() checks the signature over the data or its hash,
 * then the one over the trusted comment.
 */
#include "support/minisign/minisign.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "support/base64/base64.hpp"

namespace dovra::minisign {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::size_t kHashBytes = crypto_generichash_blake2b_BYTES_MAX;  // 64

Error invalid_encoding() { return make_error("Invalid encoding in minisign data"); }

void ensure_sodium() {
  // Idempotent and thread-safe; a failure leaves every check failing, never passing.
  [[maybe_unused]] static const int initialised = sodium_init();
}

// Lines without their end; a trailing line end and empty trailing lines are allowed. Every
// carriage return at the end of a line belongs to the line end: a comment that kept one would
// read differently once written back with its line end.
std::vector<std::string_view> split_lines(std::string_view text) {
  // The views point into text, which must outlive them. "a\r\nb\n\n" first gives "a", "b" and an
  // empty line, and the last step drops the empty one.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// Decodes base64 and accepts only exactly N bytes, so the fixed offsets used by the parsers always
// lie within the array.
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> decode_exact(std::string_view text) {
  auto bytes = base64::decode(text);
  if (!bytes || bytes->size() != N) return std::nullopt;
  std::array<std::uint8_t, N> out{};
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return out;
}

// substr() stops at the end of a shorter text, which then simply compares unequal.
bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

Result<PublicKey> parse_public_key(std::string_view file_text) {
  const auto lines = split_lines(file_text);
  if (lines.size() != 2 || !starts_with(lines[0], kUntrustedPrefix)) return invalid_encoding();
  // The key line holds 2 + 8 + 32 = 42 bytes: the algorithm at 0, the key id at 2 and the key
  // itself from 10 on.
  const auto bytes = decode_exact<2 + 8 + crypto_sign_PUBLICKEYBYTES>(lines[1]);
  if (!bytes) return invalid_encoding();
  PublicKey key;
  std::memcpy(key.algorithm.data(), bytes->data(), 2);
  std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
  std::copy_n(bytes->begin() + 10, key.key.size(), key.key.begin());
  return key;
}

Result<Signature> parse_signature(std::string_view file_text) {
  const auto lines = split_lines(file_text);
  if (lines.size() != 4 || !starts_with(lines[0], kUntrustedPrefix) ||
      !starts_with(lines[2], kTrustedPrefix)) {
    return invalid_encoding();
  }
  // This line holds 2 + 8 + 64 = 74 bytes in the same order as a key line, while the global
  // signature is 64 bare bytes.
  const auto bytes = decode_exact<2 + 8 + crypto_sign_BYTES>(lines[1]);
  const auto global = decode_exact<crypto_sign_BYTES>(lines[3]);
  if (!bytes || !global) return invalid_encoding();
  Signature signature;
  std::memcpy(signature.algorithm.data(), bytes->data(), 2);
  std::copy_n(bytes->begin() + 2, 8, signature.key_id.begin());
  std::copy_n(bytes->begin() + 10, signature.signature.size(), signature.signature.begin());
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  signature.global_signature = *global;
  return signature;
}

Result<void> check_signer(const PublicKey& key, const Signature& signature) {
  const bool supported = signature.algorithm == std::array<char, 2>{'E', 'd'} ||
                         signature.algorithm == std::array<char, 2>{'E', 'D'};
  if (!supported || key.algorithm != std::array<char, 2>{'E', 'd'}) {
    return make_error("This signature algorithm is not supported by this implementation");
  }
  // The id only tells which key was meant, so a wrong key gets a clearer message than a failed
  // verification; the proof comes from Verifier.
  if (key.key_id != signature.key_id) {
    return make_error("The signature was created with a different key than the one provided");
  }
  return {};
}

// Keeps its own copies of key and signature. The hash is set up without a key and for 64 bytes,
// the same length that finish() asks for.
Verifier::Verifier(const PublicKey& key, const Signature& signature)
    : key_(key), signature_(signature) {
  ensure_sodium();
  crypto_generichash_blake2b_init(&hash_state_, nullptr, 0, kHashBytes);
}

void Verifier::update(std::span<const std::uint8_t> piece) {
  if (signature_.prehashed()) {
    crypto_generichash_blake2b_update(&hash_state_, piece.data(), piece.size());
  }
}

// Call it once, after the last update(): finalising uses up the hash state.
Result<void> Verifier::finish(std::span<const std::uint8_t> whole) {
  bool valid = false;
  if (signature_.prehashed()) {
    std::array<std::uint8_t, kHashBytes> hash{};
    crypto_generichash_blake2b_final(&hash_state_, hash.data(), hash.size());
    valid = crypto_sign_verify_detached(signature_.signature.data(), hash.data(), hash.size(),
                                        key_.key.data()) == 0;
  } else {
    valid = crypto_sign_verify_detached(signature_.signature.data(), whole.data(), whole.size(),
                                        key_.key.data()) == 0;
  }
  if (valid) {
    // The global signature binds the trusted comment to this signature.
    std::vector<std::uint8_t> global_message(signature_.signature.begin(),
                                             signature_.signature.end());
    // The signed message is the 64 signature bytes followed by the comment without its prefix, so
    // a 20-byte comment makes 84 bytes. The order must stay as it is, or valid signatures would
    // fail.
    global_message.insert(global_message.end(), signature_.trusted_comment.begin(),
                          signature_.trusted_comment.end());
    valid = crypto_sign_verify_detached(signature_.global_signature.data(), global_message.data(),
                                        global_message.size(), key_.key.data()) == 0;
  }
  if (!valid) return make_error("The signature verification failed");
  return {};
}

}  // namespace dovra::minisign
