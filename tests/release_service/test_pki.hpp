#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

namespace dovra::release_service {

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateDeleter {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
using KeyPtr = std::shared_ptr<EVP_PKEY>;
using CertificatePtr = std::shared_ptr<X509>;

struct ServerIdentity {
  KeyPtr key;
  CertificatePtr certificate;
};

// A certificate authority made in memory for one test run; nothing is written to disk.
class TestAuthority {
 public:
  explicit TestAuthority(const std::string& name);
  // An authority made beforehand (a test program's build compiles its certificate in), from
  // its PEM certificate and key files.
  static TestAuthority from_files(const std::string& certificate_file, const std::string& key_file);

  std::string pem() const;
  // A server certificate for the given subject alternative names ("DNS:localhost",
  // "IP:127.0.0.1"), signed by this authority.
  ServerIdentity issue(const std::vector<std::string>& alt_names) const;

 private:
  TestAuthority() = default;
  KeyPtr key_;
  CertificatePtr certificate_;
};

}  // namespace dovra::release_service
