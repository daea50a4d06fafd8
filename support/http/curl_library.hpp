#pragma once

// libcurl, and the OpenSSL it is built with, bound when the first request is sent rather than
// when the program starts: most runs send none in their first minutes, and loading them with
// the program would cost every start-up some 8 ms and 2.5 MiB.

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "support/result.hpp"

namespace dovra::http {

struct CurlLibrary {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  // The TLS library's, for trusting an extra certificate authority.
  decltype(&::BIO_new_mem_buf) bio_new_mem_buf;
  decltype(&::BIO_free) bio_free;
  decltype(&::PEM_read_bio_X509) pem_read_bio_x509;
  decltype(&::X509_free) x509_free;
  decltype(&::ERR_clear_error) err_clear_error;
  decltype(&::SSL_CTX_get_cert_store) ssl_ctx_get_cert_store;
  decltype(&::X509_STORE_add_cert) x509_store_add_cert;
};

// Loaded and initialised on the first call, from any thread, and kept for the process. An
// error (one line) names what could not be loaded.
Result<const CurlLibrary*> curl_library();

}  // namespace dovra::http
