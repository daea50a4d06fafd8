/*
 * Performs one blocking GET through the libcurl functions that curl_library() binds at run time.
 * get() sets up a fresh handle and runs it; libcurl then calls back into Transfer, which finds the
 * final response among redirects, starts the receiver and hands it the body piece by piece. A
 * callback stops the transfer by returning 0, and the flags it leaves in Transfer tell get()
 * whether that was a size limit or the receiver declining. The second get() is the same request
 * with a receiver that collects the body in a string.
 */
#include "support/http/http_client.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include "support/http/curl_library.hpp"

namespace dovra::http {
namespace {

// Frees what the loaded libraries handed out, with their own function for it.
template <auto CurlLibrary::*release>
struct Releaser {
  // Carried by each pointer because the release functions are known only once the library is
  // loaded.
  const CurlLibrary* curl;
  template <class Object>
  void operator()(Object* object) const {
    (curl->*release)(object);
  }
};
using EasyDeleter = Releaser<&CurlLibrary::easy_cleanup>;
using ListDeleter = Releaser<&CurlLibrary::slist_free_all>;
using CertificateDeleter = Releaser<&CurlLibrary::x509_free>;
using BioDeleter = Releaser<&CurlLibrary::bio_free>;
using Certificates = std::vector<std::unique_ptr<X509, CertificateDeleter>>;

// What add_extra_authorities() reaches through its untyped user pointer; get() keeps it alive for
// the whole transfer.
struct ExtraAuthorities {
  const CurlLibrary* curl;
  Certificates certificates;
};

// Keeps error messages to a single line: "bad\r\n" becomes "bad" and two spaces, then "bad".
std::string one_line(std::string text) {
  std::replace_if(
      text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The request never carries credentials, not even those written into the URL.
std::string request_target(const url::Url& url) {
  // Built from these parts alone, so a fragment is dropped too. Error messages quote the same
  // text.
  return url.scheme() + "://" + url.host() + url.pathname() + url.search();
}

Result<Certificates> read_certificates(const CurlLibrary& curl, const std::string& pem) {
  Certificates certificates;
  // No text is a success with no certificates, unlike text in which none is found, which is an
  // error below.
  if (pem.empty()) return certificates;
  // The BIO reads straight from pem's memory without copying it, so pem has to outlive it.
  std::unique_ptr<BIO, BioDeleter> bio(
      curl.bio_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BioDeleter{&curl});
  if (!bio) return make_error("could not read the extra certificate authority");
  while (X509* certificate = curl.pem_read_bio_x509(bio.get(), nullptr, nullptr, nullptr)) {
    certificates.emplace_back(certificate, CertificateDeleter{&curl});
  }
  // OpenSSL's error queue belongs to the thread, so a leftover entry could be mistaken for a
  // failure of the TLS handshake that follows on it.
  curl.err_clear_error();  // the end of the text reads as an error
  if (certificates.empty()) {
    return make_error("the extra certificate authority holds no PEM certificate");
  }
  return certificates;
}

// libcurl has already loaded the system store into the context; add the extra authorities.
CURLcode add_extra_authorities(CURL* /*handle*/, void* ssl_context, void* user) {
  const auto& extra = *static_cast<const ExtraAuthorities*>(user);
  X509_STORE* store = extra.curl->ssl_ctx_get_cert_store(static_cast<SSL_CTX*>(ssl_context));
  for (const auto& certificate : extra.certificates) {
    // The store takes its own reference, so the unique_ptr still releases the one it holds.
    extra.curl->x509_store_add_cert(store, certificate.get());  // one already there is fine
  }
  extra.curl->err_clear_error();
  return CURLE_OK;
}

// The state of one request, shared by libcurl's two callbacks. They are static because libcurl
// takes plain functions; the object comes back to them as the user pointer.
class Transfer {
 public:
  Transfer(const CurlLibrary& curl, CURL* handle, BodyReceiver& receiver,
           std::uint64_t max_body_bytes)
      : curl_(curl), handle_(handle), receiver_(receiver), max_body_bytes_(max_body_bytes) {}

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    // Usually on_header() has started the receiver already; this covers a body that arrives before
    // that happened.
    if (!transfer.started_ && !transfer.start()) return 0;
    if (transfer.skipped_ || transfer.too_large_) return 0;
    // Subtracting avoids an overflowing sum, and received_ never passes the limit, so it cannot
    // wrap. With a limit of 100 and 90 received, a piece of 10 is taken and one of 11 refused
    // whole.
    if (transfer.max_body_bytes_ != 0 && length > transfer.max_body_bytes_ - transfer.received_) {
      transfer.too_large_ = true;
      return 0;
    }
    transfer.received_ += length;
    transfer.receiver_.append({reinterpret_cast<const std::uint8_t*>(data), length});
    return length;
  }

  // Sees the headers of every response on the way, redirects included.
  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    // The line is not null-terminated; only its length bounds it.
    const std::string_view line(data, length);
    if (line.size() >= 9 &&
        (line.substr(0, 9) == "location:" || line.substr(0, 9) == "Location:")) {
      transfer.block_has_location_ = true;
    }
    if (line != "\r\n" && line != "\n") return length;
    // The end of a header block: unless curl follows it on, this is the final response,
    // and its announced length can be refused before any body arrives.
    long status = 0;
    transfer.curl_.easy_getinfo(transfer.handle_, CURLINFO_RESPONSE_CODE, &status);
    // A 302 with a Location is a step on the way; a 304 without one is final and starts the
    // receiver.
    const bool followed = status / 100 == 3 && transfer.block_has_location_;
    // Reset for each block, or a redirect's Location would count for the response after it.
    transfer.block_has_location_ = false;
    // Informational blocks such as 103 precede the real response. Once started, a further blank
    // line can only end trailers, and the receiver must not be started twice.
    if (status / 100 == 1 || followed || transfer.started_) return length;
    return transfer.start() ? length : 0;
  }

  // Runs at the end of the final response's headers, at the first body byte at the latest.
  bool start() {
    // Set before the receiver is asked, so that a refusal also counts as started and get() does
    // not ask again.
    started_ = true;
    long status = 0;
    curl_.easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
    // Stays negative when the server announces no length, which leaves content_length empty.
    curl_off_t length = -1;
    curl_.easy_getinfo(handle_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    head_.status = status;
    if (length >= 0) head_.content_length = static_cast<std::uint64_t>(length);
    // The receiver is asked before the announced length is checked, so its start() may have run
    // even when get() reports the response as too large.
    if (!receiver_.start(head_)) {
      skipped_ = true;
      return false;
    }
    // A body of exactly the limit is allowed; a limit of 0 means none.
    if (max_body_bytes_ != 0 && head_.content_length && *head_.content_length > max_body_bytes_) {
      too_large_ = true;
      return false;
    }
    return true;
  }

  bool started() const { return started_; }
  bool skipped() const { return skipped_; }
  bool too_large() const { return too_large_; }
  const ResponseHead& head() const { return head_; }

 private:
  const CurlLibrary& curl_;
  CURL* handle_;
  BodyReceiver& receiver_;
  std::uint64_t max_body_bytes_;
  std::uint64_t received_ = 0;
  bool started_ = false;
  bool skipped_ = false;
  bool too_large_ = false;
  bool block_has_location_ = false;
  ResponseHead head_;
};

class BufferReceiver final : public BodyReceiver {
 public:
  bool start(const ResponseHead& head) override {
    if (head.content_length) body_.reserve(static_cast<std::size_t>(*head.content_length));
    return true;
  }
  void append(std::span<const std::uint8_t> piece) override {
    body_.append(reinterpret_cast<const char*>(piece.data()), piece.size());
  }
  // Moves the body out, so it is meant for one call after the transfer.
  std::string take() { return std::move(body_); }

 private:
  std::string body_;
};

}  // namespace

// Uses a larger unit only when it divides evenly: 1572864 gives "1536 KiB", 1536 gives "1536
// bytes".
std::string describe_size(std::uint64_t bytes) {
  constexpr std::uint64_t kKiB = 1024;
  constexpr std::uint64_t kMiB = kKiB * 1024;
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  if (bytes >= kKiB && bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " KiB";
  return std::to_string(bytes) + " bytes";
}

// Any HTTP status, 404 included, is a successful result; callers judge head.status themselves.
Result<ResponseHead> get(const Request& request, BodyReceiver& receiver) {
  const std::string target = request_target(request.url);
  const auto failed = [&target](const std::string& detail) {
    return make_error("request to " + target + " failed: " + one_line(detail));
  };
  auto library = curl_library();
  if (!library) return failed(library.error().message);
  const CurlLibrary& curl = **library;

  auto certificates = read_certificates(curl, request.extra_ca_pem);
  if (!certificates) return failed(certificates.error().message);
  ExtraAuthorities extra{.curl = &curl, .certificates = std::move(*certificates)};

  std::unique_ptr<CURL, EasyDeleter> easy(curl.easy_init(), EasyDeleter{&curl});
  if (!easy) return failed("could not create an HTTP client");
  CURL* handle = easy.get();

  std::unique_ptr<curl_slist, ListDeleter> headers(nullptr, ListDeleter{&curl});
  for (const auto& [name, value] : request.headers) {
    const auto line = name + ": " + value;
    // On failure the list built so far is untouched and still owned by headers, which frees it on
    // return.
    curl_slist* extended = curl.slist_append(headers.get(), line.c_str());
    if (extended == nullptr) return failed("could not build the request headers");
    // Appending to an existing list returns the same head, so reset() without this release would
    // free the list just extended.
    headers.release();
    headers.reset(extended);
  }

  const auto& limits = request.limits;
  const char* schemes = request.schemes == Schemes::https_only ? "https" : "http,https";
  Transfer transfer(curl, handle, receiver, limits.max_body_bytes);
  std::array<char, CURL_ERROR_SIZE> error_text{};

  curl.easy_setopt(handle, CURLOPT_URL, target.c_str());
  curl.easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  curl.easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  curl.easy_setopt(handle, CURLOPT_PROTOCOLS_STR, schemes);
  // The same set for redirects, so an https_only request cannot be led on to plain http.
  curl.easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, schemes);
  curl.easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl.easy_setopt(handle, CURLOPT_MAXREDIRS, limits.max_redirects);
  curl.easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  // 2 makes libcurl require that the certificate names the host.
  curl.easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!extra.certificates.empty()) {
    curl.easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, add_extra_authorities);
    curl.easy_setopt(handle, CURLOPT_SSL_CTX_DATA, &extra);
  }
  curl.easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(limits.connect_timeout.count()));
  curl.easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total_timeout.count()));
  if (limits.low_speed_bytes_per_second != 0) {
    curl.easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT,
                     static_cast<long>(limits.low_speed_bytes_per_second));
    curl.easy_setopt(handle, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>(limits.low_speed_time.count()));
  }
  // Worker threads: no signals for time-outs.
  curl.easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl.easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
  curl.easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  curl.easy_setopt(handle, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
  curl.easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  // Otherwise a proxy's 200 answer to CONNECT would reach on_header() and be taken for the final
  // response.
  curl.easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl.easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text.data());

  const CURLcode code = curl.easy_perform(handle);
  // Both flags come before the code: a callback that returns 0 makes libcurl report a write error,
  // which would hide the real reason.
  if (transfer.too_large()) {
    return failed("the response is larger than " + describe_size(limits.max_body_bytes));
  }
  if (transfer.skipped()) return transfer.head();
  if (code != CURLE_OK) {
    // The buffer starts zeroed, so an empty one means libcurl gave no detail and its general text
    // for the code is used.
    const std::string detail = error_text[0] != '\0' ? std::string(error_text.data())
                                                     : std::string(curl.easy_strerror(code));
    return failed(detail);
  }
  if (!transfer.started()) {
    // An empty body: the receiver still sees the response.
    if (!transfer.start() && transfer.too_large()) {
      return failed("the response is larger than " + describe_size(limits.max_body_bytes));
    }
  }
  return transfer.head();
}

Result<Response> get(const Request& request) {
  BufferReceiver receiver;
  auto head = get(request, receiver);
  // Whatever part of the body had arrived is dropped with the receiver.
  if (!head) return head.error();
  return Response{.status = head->status, .body = receiver.take()};
}

}  // namespace dovra::http
