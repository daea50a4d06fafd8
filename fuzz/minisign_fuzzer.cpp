// The minisign readers: a public-key file and a signature file, as a hostile server or a
// broken build could hand them over. Whatever reads is written back in the same form and
// reads the same; a signature never verifies data it was not made for.
#include <sodium.h>

#include <string>

#include "fuzz/property.hpp"
#include "support/base64/base64.hpp"
#include "support/minisign/minisign.hpp"

namespace {

template <typename... Parts>
std::string base64_of(const Parts&... parts) {
  std::string bytes;
  (bytes.append(reinterpret_cast<const char*>(parts.data()), parts.size()), ...);
  return dovra::base64::encode(bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  using namespace dovra;
  const auto text = fuzz::as_text(data, size);
  if (const auto key = minisign::parse_public_key(text)) {
    const auto written =
        "untrusted comment: k\n" + base64_of(key->algorithm, key->key_id, key->key);
    const auto again = minisign::parse_public_key(written);
    DOVRA_FUZZ_CHECK(again.ok(), "a written key reads");
    DOVRA_FUZZ_CHECK(again->algorithm == key->algorithm && again->key_id == key->key_id &&
                         again->key == key->key,
                     "a written key reads back equal");
  }
  const auto signature = minisign::parse_signature(text);
  if (!signature) return 0;
  const auto written = "untrusted comment: s\n" +
                       base64_of(signature->algorithm, signature->key_id, signature->signature) +
                       "\ntrusted comment: " + signature->trusted_comment + "\n" +
                       base64_of(signature->global_signature) + "\n";
  const auto again = minisign::parse_signature(written);
  DOVRA_FUZZ_CHECK(again.ok(), "a written signature reads");
  DOVRA_FUZZ_CHECK(again->algorithm == signature->algorithm && again->key_id == signature->key_id &&
                       again->signature == signature->signature &&
                       again->trusted_comment == signature->trusted_comment &&
                       again->global_signature == signature->global_signature,
                   "a written signature reads back equal");

  // A key the fuzzer cannot know: the signature must not verify under it.
  static const auto fresh = [] {
    minisign::PublicKey key;
    std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret{};
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(key.key.data(), secret.data());
    key.algorithm = {'E', 'd'};
    return key;
  }();
  auto key = fresh;
  key.key_id = signature->key_id;
  if (!minisign::check_signer(key, *signature)) return 0;
  minisign::Verifier verifier(key, *signature);
  const std::span<const std::uint8_t> whole(data, size);
  verifier.update(whole);
  DOVRA_FUZZ_CHECK(!verifier.finish(whole).ok(), "no forged signature verifies");
  return 0;
}
