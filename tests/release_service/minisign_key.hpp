#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "tests/release_service/programs.hpp"

namespace dovra::release_service {

// A throw-away key pair made by the real `minisign` tool, signing with it as publishers do.
class MinisignKey {
 public:
  MinisignKey();
  // A key pair made beforehand (the build's test key, which test programs are built to trust).
  MinisignKey(std::filesystem::path public_key, std::filesystem::path secret_key);

  // The "pubkey" setting: base64 of the public-key file.
  std::string pubkey_setting() const;
  const std::filesystem::path& secret_key_file() const { return secret_key_; }

  // The signature file's text for `data`; "ED" (prehashed) unless legacy ("Ed").
  std::string sign(std::string_view data, std::string_view trusted_comment,
                   bool legacy = false) const;
  // The signature file's text for a file on disk.
  std::string sign_file(const std::filesystem::path& file, std::string_view trusted_comment,
                        bool legacy = false) const;
  // The offer's signature text: base64 of the signature file.
  std::string sign_for_offer(std::string_view data, std::string_view trusted_comment,
                             bool legacy = false) const;

 private:
  TemporaryFolder folder_;
  std::filesystem::path public_key_;
  std::filesystem::path secret_key_;
};

}  // namespace dovra::release_service
