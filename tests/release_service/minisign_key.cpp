/*
 * Drives the minisign program through files in a temporary folder and hands the results back as
 * text. sign_for_offer() builds on sign(), which writes the data to a file and passes it to
 * sign_file(). A failing run throws.
 */
#include "tests/release_service/minisign_key.hpp"

#include <atomic>
#include <stdexcept>

#include "support/base64/base64.hpp"

namespace dovra::release_service {

// folder_ is declared before the two paths, so it exists when they are built from it.
MinisignKey::MinisignKey()
    : public_key_(folder_.path() / "key.pub"), secret_key_(folder_.path() / "key.sec") {
  if (run_program({"minisign", "-G", "-W", "-f", "-p", public_key_.string(), "-s",
                   secret_key_.string()}) != 0) {
    throw std::runtime_error("minisign -G failed (is minisign installed?)");
  }
}

// Signatures still go to this object's own folder_; the given key files lie outside it and are not
// deleted with it.
MinisignKey::MinisignKey(std::filesystem::path public_key, std::filesystem::path secret_key)
    : public_key_(std::move(public_key)), secret_key_(std::move(secret_key)) {}

std::string MinisignKey::pubkey_setting() const { return base64::encode(read_file(public_key_)); }

std::string MinisignKey::sign(std::string_view data, std::string_view trusted_comment,
                              bool legacy) const {
  // Shared by all keys and atomic, so calls from several threads get different file names.
  static std::atomic<int> counter{0};
  const auto name = "data-" + std::to_string(counter++);
  const auto file = folder_.path() / name;
  write_file(file, data);
  return sign_file(file, trusted_comment, legacy);
}

std::string MinisignKey::sign_file(const std::filesystem::path& file,
                                   std::string_view trusted_comment, bool legacy) const {
  // Counts apart from the one in sign(), so "signature-3" need not belong to "data-3".
  static std::atomic<int> counter{0};
  const auto signature = folder_.path() / ("signature-" + std::to_string(counter++) + ".minisig");
  std::vector<std::string> argv = {"minisign", "-S",
                                   "-s",       secret_key_.string(),
                                   "-m",       file.string(),
                                   "-x",       signature.string(),
                                   "-t",       std::string(trusted_comment)};
  if (legacy) argv.push_back("-l");
  if (run_program(argv) != 0) throw std::runtime_error("minisign -S failed");
  return read_file(signature);
}

std::string MinisignKey::sign_for_offer(std::string_view data, std::string_view trusted_comment,
                                        bool legacy) const {
  return base64::encode(sign(data, trusted_comment, legacy));
}

}  // namespace dovra::release_service
