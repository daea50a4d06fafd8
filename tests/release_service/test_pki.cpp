/*
 * Builds a throwaway certificate chain with OpenSSL for tests that need a TLS server. An authority
 * is a P-256 key plus a certificate signed with that key, either made in memory or read from PEM
 * files. Issuing a server identity makes a new key and certificate, copies the authority's subject
 * in as issuer, adds the extensions and signs with the authority's key. Both paths share the
 * helpers below, and in both the signature comes last because it covers every field set before it.
 */
#include "tests/release_service/test_pki.hpp"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <cstdio>
#include <stdexcept>

namespace dovra::release_service {
namespace {

KeyPtr new_key() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (key == nullptr) throw std::runtime_error("key generation failed");
  return KeyPtr(key, KeyDeleter{});
}

// The context gives OpenSSL both certificates, so values such as "hash" or "keyid:always" are
// computed from them rather than taken literally. That makes order matter: the subject needs its
// public key and the issuer its own key identifier before the extensions that read them are added.
void add_extension(X509* certificate, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  if (extension == nullptr) throw std::runtime_error("bad certificate extension " + value);
  // The certificate takes a copy, so the extension made here still has to be freed; -1 appends it
  // after the existing ones.
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

CertificatePtr new_certificate(EVP_PKEY* key, const std::string& common_name) {
  static std::atomic<long> serial{1};
  X509* certificate = X509_new();
  // The version field counts from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(certificate, 2);
  // The counter is shared by the whole process, so two certificates with the same issuer name
  // don't end up with the same serial number.
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial++);
  // Starting an hour in the past keeps the certificate valid for a peer whose clock runs slightly
  // behind.
  X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
  X509_set_pubkey(certificate, key);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                             0);
  return CertificatePtr(certificate, CertificateDeleter{});
}

}  // namespace

TestAuthority::TestAuthority(const std::string& name) : key_(new_key()) {
  certificate_ = new_certificate(key_.get(), name);
  X509* certificate = certificate_.get();
  // Subject and issuer are the same name, which is what marks a root; the subject must already be
  // set.
  X509_set_issuer_name(certificate, X509_get_subject_name(certificate));
  add_extension(certificate, certificate, NID_basic_constraints, "critical,CA:TRUE");
  add_extension(certificate, certificate, NID_key_usage, "critical,keyCertSign,cRLSign");
  add_extension(certificate, certificate, NID_subject_key_identifier, "hash");
  if (X509_sign(certificate, key_.get(), EVP_sha256()) == 0) {
    throw std::runtime_error("signing the authority failed");
  }
}

TestAuthority TestAuthority::from_files(const std::string& certificate_file,
                                        const std::string& key_file) {
  TestAuthority authority;
  // Failing to open or to parse either file leaves its pointer empty, so the single check at the
  // end covers all four cases.
  FILE* file = std::fopen(certificate_file.c_str(), "r");
  if (file != nullptr) {
    authority.certificate_ =
        CertificatePtr(PEM_read_X509(file, nullptr, nullptr, nullptr), CertificateDeleter{});
    std::fclose(file);
  }
  file = std::fopen(key_file.c_str(), "r");
  if (file != nullptr) {
    authority.key_ = KeyPtr(PEM_read_PrivateKey(file, nullptr, nullptr, nullptr), KeyDeleter{});
    std::fclose(file);
  }
  if (!authority.certificate_ || !authority.key_) {
    throw std::runtime_error("cannot read the test authority from " + certificate_file + " and " +
                             key_file);
  }
  return authority;
}

std::string TestAuthority::pem() const {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, certificate_.get());
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  // The bytes belong to the BIO, so they are copied out before it is freed.
  std::string text(data, static_cast<std::size_t>(length));
  BIO_free(bio);
  return text;
}

ServerIdentity TestAuthority::issue(const std::vector<std::string>& alt_names) const {
  auto key = new_key();
  auto certificate = new_certificate(key.get(), "dovra test server");
  X509_set_issuer_name(certificate.get(), X509_get_subject_name(certificate_.get()));
  std::string names;
  for (const auto& name : alt_names) names += (names.empty() ? "" : ",") + name;
  add_extension(certificate.get(), certificate_.get(), NID_basic_constraints, "critical,CA:FALSE");
  add_extension(certificate.get(), certificate_.get(), NID_ext_key_usage, "serverAuth");
  add_extension(certificate.get(), certificate_.get(), NID_subject_alt_name, names);
  add_extension(certificate.get(), certificate_.get(), NID_authority_key_identifier,
                "keyid:always");
  if (X509_sign(certificate.get(), key_.get(), EVP_sha256()) == 0) {
    throw std::runtime_error("signing the server certificate failed");
  }
  return ServerIdentity{.key = std::move(key), .certificate = std::move(certificate)};
}

}  // namespace dovra::release_service
