#include "src/updates/check/updater.hpp"
#include "src/updates/install/verification.hpp"
#include "support/http/status_reason.hpp"

namespace dovra::updates {
namespace {

// Collects a successful response's body and hashes it on the way in; other bodies are skipped.
class ArchiveReceiver final : public http::BodyReceiver {
 public:
  ArchiveReceiver(ArchiveVerifier& verifier, std::uint64_t max_bytes)
      : verifier_(verifier), max_bytes_(max_bytes) {}

  bool start(const http::ResponseHead& head) override {
    if (head.status < 200 || head.status > 299) return false;
    // One allocation when the length is announced; the client enforces the limit itself.
    if (head.content_length && *head.content_length <= max_bytes_) {
      bytes_.reserve(static_cast<std::size_t>(*head.content_length));
    }
    return true;
  }

  void append(std::span<const std::uint8_t> piece) override {
    bytes_.insert(bytes_.end(), piece.begin(), piece.end());
    verifier_.update(piece);
  }

  std::vector<std::uint8_t>& bytes() { return bytes_; }

 private:
  ArchiveVerifier& verifier_;
  std::uint64_t max_bytes_;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace

Result<std::vector<std::uint8_t>> download_update(const Updater& updater,
                                                  const UpdateOffer& offer) {
  // The signature is decoded first so that the archive can be hashed while it arrives; its
  // errors are still reported after the download's own.
  ArchiveVerifier verifier(updater.settings.pubkey, offer.signature);
  ArchiveReceiver receiver(verifier, updater.limits.download.max_body_bytes);
  // The archive may come over http: the signature, not the transport, protects it.
  const http::Request request{
      .url = offer.download_url,
      .headers = {{"Accept", "application/octet-stream"}, {"User-Agent", std::string(kUserAgent)}},
      .schemes = http::Schemes::http_and_https,
      .limits = updater.limits.download,
      .extra_ca_pem = updater.extra_ca_pem,
  };
  auto head = http::get(request, receiver);
  if (!head) return head.error();
  if (head->status < 200 || head->status > 299) {
    return make_error("Download request failed with status: `" + std::to_string(head->status) +
                      " " + std::string(http::reason_phrase(head->status)) + "`");
  }
  if (auto verified =
          verifier.finish(receiver.bytes(), offer.version, updater.settings.require_signed_version);
      !verified) {
    return verified.error();
  }
  return std::move(receiver.bytes());
}

}  // namespace dovra::updates
