/*
 * Checks the verdicts and exact error texts of archive signature verification and of the
 * signed-version check. The fixture signs test data with minisign keys, and its verify() wraps the
 * signature file in base64 before calling verify_archive. Tests then alter the archive, a line of
 * the signature file, the encoding, the public key or the announced version, and compare the
 * reason given. lines_of and join_lines take a signature file apart and rebuild it for such edits.
 * The final test feeds the archive in pieces and expects it to be accepted as in a single call.
 */
#include "src/updates/install/verification.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/base64/base64.hpp"
#include "tests/release_service/minisign_key.hpp"

namespace dovra::updates {
namespace {

using release_service::MinisignKey;

// Shared by tests that go through verify_archive and tests that call check_signed_version
// directly, as both must report the same text.
constexpr std::string_view kRequiresVersion =
    "The update signature does not specify the version it was signed for, which "
    "`requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
    "`requireSignedVersion`.";

// Makes no copy, so the text must outlive the returned span.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A final line break adds no empty line, while empty lines in between are kept: "a\n\nb\n" gives
// "a", "" and "b".
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    // When no break is left, `end` is npos and the huge count makes substr take the rest of the
    // text.
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// Ends each line with a break, so a file that ended in one comes back byte for byte after lines_of
// and join_lines.
std::string join_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

// The signature line with other algorithm bytes, as a forger might write it.
std::string with_algorithm(const std::string& signature_file, std::string_view algorithm) {
  auto lines = lines_of(signature_file);
  auto bytes = *base64::decode(lines[1]);
  bytes[0] = static_cast<std::uint8_t>(algorithm[0]);
  bytes[1] = static_cast<std::uint8_t>(algorithm[1]);
  lines[1] = base64::encode(bytes);
  return join_lines(lines);
}

// Keeps two keys for the whole suite, one that verify() trusts and one foreign to it. Being
// static, they are shared by the tests, so no test may replace or delete them.
class VerificationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    key_ = new MinisignKey();
    other_key_ = new MinisignKey();
  }
  static void TearDownTestSuite() {
    delete key_;
    delete other_key_;
  }

  // The defaults describe the good case: version 1.2.0 announced and a signed version required.
  // Tests that need malformed base64 call verify_archive themselves, because this helper does the
  // encoding.
  Result<void> verify(const std::string& signature_file, std::string_view archive,
                      std::string_view announced = "1.2.0", bool require = true) const {
    return verify_archive(key_->pubkey_setting(), base64::encode(signature_file), bytes_of(archive),
                          announced, require);
  }

  static MinisignKey* key_;
  static MinisignKey* other_key_;
  const std::string archive_ = "archive bytes \x01\x02 and more";
};
MinisignKey* VerificationTest::key_ = nullptr;
MinisignKey* VerificationTest::other_key_ = nullptr;

TEST_F(VerificationTest, AcceptsPrehashedAndLegacySignaturesNamingTheVersion) {
  // The prehashed form signs a hash of the archive, the legacy form the archive itself. Bytes 0x45
  // 0x64 start their base64 with "RW" and bytes 0x45 0x44 with "RU"; the third character already
  // depends on the byte that follows, so two are compared.
  for (const bool legacy : {false, true}) {
    const auto signature =
        key_->sign(archive_, "timestamp:1740816000\tfile:dovra.tar.gz\tversion:1.2.0", legacy);
    // "Ed" and "ED" as the first two bytes.
    EXPECT_EQ(lines_of(signature)[1].substr(0, 2), legacy ? "RW" : "RU");
    const auto verified = verify(signature, archive_);
    EXPECT_TRUE(verified.ok()) << (verified.ok() ? "" : verified.error().message);
  }
}

TEST_F(VerificationTest, CarriageReturnsBeforeLineEndsBelongToTheLineEnds) {
  // As an editor or a transfer in text mode may leave the file; the comment stays as signed.
  const auto signature = key_->sign(archive_, "version:1.2.0");
  // With two carriage returns, stripping just one would leave the other inside the signed comment
  // and break its signature.
  for (const std::string line_end : {"\r\n", "\r\r\n"}) {
    std::string edited;
    for (const auto& line : lines_of(signature)) edited += line + line_end;
    const auto verified = verify(edited, archive_);
    EXPECT_TRUE(verified.ok()) << (verified.ok() ? "" : verified.error().message);
  }
}

TEST_F(VerificationTest, RejectsTamperedOrForeignSignatures) {
  const auto signature = key_->sign(archive_, "version:1.2.0");
  const auto legacy = key_->sign(archive_, "version:1.2.0", true);
  std::string flipped = archive_;
  // Turns the "h" at index 3 (0x68) into "i" (0x69), a change of a single bit.
  flipped[3] ^= 0x01;
  auto edited_comment = lines_of(signature);
  // The new comment names 1.3.0 while 1.2.0 is announced, yet the expected error is the failed
  // signature: the comment's own signature is checked before its version is compared.
  edited_comment[2] = "trusted comment: version:1.3.0";
  // Made by the right key for the right version, so the archive bytes are the one thing that does
  // not fit.
  const auto moved = key_->sign("another archive", "version:1.2.0");

  // A foreign key gets its own message because the signature carries a key id that can be compared
  // with that of the public key. Algorithm names are case-sensitive, so "ed" is unknown. Legacy
  // bytes relabelled "ED" get past the algorithm check, but are then tested against a hash they
  // never signed.
  const std::vector<std::tuple<std::string, std::string, std::string, std::string>> cases = {
      {"flipped byte, ED", signature, flipped, "The signature verification failed"},
      {"flipped byte, Ed", legacy, flipped, "The signature verification failed"},
      {"edited trusted comment", join_lines(edited_comment), archive_,
       "The signature verification failed"},
      {"signature of another archive", moved, archive_, "The signature verification failed"},
      {"other key", other_key_->sign(archive_, "version:1.2.0"), archive_,
       "The signature was created with a different key than the one provided"},
      {"unknown algorithm", with_algorithm(signature, "Xy"), archive_,
       "This signature algorithm is not supported by this implementation"},
      {"lower-case algorithm", with_algorithm(signature, "ed"), archive_,
       "This signature algorithm is not supported by this implementation"},
      {"legacy bytes claimed as prehashed", with_algorithm(legacy, "ED"), archive_,
       "The signature verification failed"},
  };
  for (const auto& [name, signature_file, data, message] : cases) {
    const auto verified = verify(signature_file, data);
    // Ends the test before error() is read from a result that holds no error.
    ASSERT_FALSE(verified.ok()) << name;
    EXPECT_EQ(verified.error().message, message) << name;
  }
}

TEST_F(VerificationTest, SignatureTextMustDecodeToASignatureFile) {
  const auto signature = key_->sign(archive_, "version:1.2.0");
  auto lines = lines_of(signature);
  // The numbers in the base64 errors are a character code and its position: "!" is 33, a line
  // break 10 and "=" 61. In "QR==" the R stands for 17, binary 010001, and its low four bits must
  // be zero because they belong to no byte. "QUJDRA" lacks its "==" padding. Most later cases are
  // proper base64 around a faulty file: a line too few, a wrong comment prefix, or a signature
  // that lost 4 characters and so 3 bytes.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"!!!!", "Invalid symbol 33, offset 0."},
      {"QUJD\n", "Invalid symbol 10, offset 4."},
      {"QUJDRA", "Invalid padding"},
      {"QUJDR", "Invalid input length: 5."},
      {"QR==", "Invalid last symbol 82, offset 1."},
      {"QQ=A", "Invalid symbol 61, offset 2."},
      {base64::encode(std::string_view("hello")), "Invalid encoding in minisign data"},
      {base64::encode(join_lines({lines[0], lines[1], lines[2]})),
       "Invalid encoding in minisign data"},
      {base64::encode(join_lines({lines[0], lines[1], "comment: x", lines[3]})),
       "Invalid encoding in minisign data"},
      {base64::encode(join_lines({lines[0], lines[1].substr(4), lines[2], lines[3]})),
       "Invalid encoding in minisign data"},
      {base64::encode(std::string_view("\xff\xfe not text")),
       "The signature //4gbm90IHRleHQ= could not be decoded as text; it must be the complete "
       "text of the signature file produced when the release was packaged"},
  };
  for (const auto& [text, message] : cases) {
    const auto verified =
        verify_archive(key_->pubkey_setting(), text, bytes_of(archive_), "1.2.0", true);
    ASSERT_FALSE(verified.ok()) << text;
    EXPECT_EQ(verified.error().message, message) << text;
  }
}

// The signature is valid in these cases, so the error can come from the key alone. In the last
// case "RWQ=" decodes to the two bytes "Ed", with no key id and no key after them.
TEST_F(VerificationTest, MalformedPublicKeysFailBeforeTheSignature) {
  const auto signature = base64::encode(key_->sign(archive_, "version:1.2.0"));
  for (const auto& [pubkey, message] : std::vector<std::pair<std::string, std::string>>{
           {"", "Invalid encoding in minisign data"},
           {"####", "Invalid symbol 35, offset 0."},
           {base64::encode(std::string_view("untrusted comment: x\nRWQ=\n")),
            "Invalid encoding in minisign data"},
       }) {
    const auto verified = verify_archive(pubkey, signature, bytes_of(archive_), "1.2.0", true);
    ASSERT_FALSE(verified.ok()) << pubkey;
    EXPECT_EQ(verified.error().message, message);
  }
}

TEST_F(VerificationTest, SignedVersionMustMatchTheAnnouncedOne) {
  // The signature is genuine; an older release offered under a newer version number must be
  // refused even though its bytes verify.
  const auto mismatch = verify(key_->sign(archive_, "version:1.2.0"), archive_, "1.3.0");
  ASSERT_FALSE(mismatch.ok());
  EXPECT_EQ(mismatch.error().message,
            "The update was signed for version 1.2.0 but the update endpoint announced version "
            "1.3.0. The endpoint response may have been tampered with to force installing a "
            "different release.");

  // Without a version field the last argument decides: true refuses the archive, false accepts it.
  const auto unversioned = key_->sign(archive_, "timestamp:1740816000\tfile:dovra.tar.gz");
  const auto required = verify(unversioned, archive_);
  ASSERT_FALSE(required.ok());
  EXPECT_EQ(required.error().message, kRequiresVersion);
  EXPECT_TRUE(verify(unversioned, archive_, "1.2.0", false).ok());
}

// A lower-case "v" in front does not count, even doubled, but a capital "V" does, and such text
// matches just its identical copy. Build metadata is part of the comparison, so "+07" and "+7"
// differ. Fields are split at tabs and the name must open the field, which makes
// "file:version:1.2.0" a file field and leaves the next one to give the version.
TEST(SignedVersion, ComparesAsReleasesOrAsIdenticalText) {
  struct Case {
    std::string comment;
    std::string announced;
    bool match;
  };
  const std::vector<Case> cases = {
      {"version:1.2.0", "1.2.0", true},
      {"version:v1.2.0", "1.2.0", true},
      {"version:vv1.2.0", "v1.2.0", true},
      {"timestamp:1\tversion:1.2.0\tfile:a", "1.2.0", true},
      {"version:1.2.0+7", "1.2.0", false},
      {"version:1.2.0+07", "1.2.0+7", false},
      {"version:1.2.0-rc.1", "1.2.0", false},
      {"version:V1.2.0", "1.2.0", false},
      {"version:V1.2.0", "V1.2.0", true},
      {"version:nightly-7", "nightly-7", true},
      {"version:nightly-7", "nightly-8", false},
      {"version: 1.2.0", "1.2.0", false},
      // Only the first version field counts.
      {"version:1.3.0\tversion:1.2.0", "1.2.0", false},
      {"file:version:1.2.0\tversion:1.2.0", "1.2.0", true},
  };
  for (const auto& [comment, announced, match] : cases) {
    EXPECT_EQ(check_signed_version(comment, announced, true).ok(), match)
        << comment << " vs " << announced;
  }
  // The field name is matched exactly, so "Version" and "xversion" count as no version at all.
  // Each comment is tried with the requirement on and off to show that nothing else decides.
  for (const std::string comment : {"", "timestamp:1", "file:a\tVersion:1.2.0", "xversion:1.2.0"}) {
    const auto checked = check_signed_version(comment, "1.2.0", true);
    ASSERT_FALSE(checked.ok()) << comment;
    EXPECT_EQ(checked.error().message, kRequiresVersion);
    EXPECT_TRUE(check_signed_version(comment, "1.2.0", false).ok());
  }
}

TEST_F(VerificationTest, StreamingGivesTheSameVerdictAsOneCall) {
  const auto signature = base64::encode(key_->sign(archive_, "version:1.2.0"));
  ArchiveVerifier verifier(key_->pubkey_setting(), signature);
  const auto bytes = bytes_of(archive_);
  // The test text has 25 bytes, so update() gets five pieces of 5; std::min trims the final piece
  // should the length change.
  for (std::size_t i = 0; i < bytes.size(); i += 5) {
    verifier.update(bytes.subspan(i, std::min<std::size_t>(5, bytes.size() - i)));
  }
  // The whole archive is passed again besides the pieces, so a caller has to keep the bytes until
  // the verdict.
  EXPECT_TRUE(verifier.finish(bytes, "1.2.0", true).ok());
}

}  // namespace
}  // namespace dovra::updates
