#include "support/http/curl_library.hpp"

#include <dlfcn.h>

#include <string>

namespace dovra::http {
namespace {

// The OpenSSL build of libcurl, whose TLS context the extra authorities are added to.
constexpr const char* kLibrary = "libcurl.so.4";

template <class Function>
bool bind(void* library, const char* name, Function& slot) {
  slot = reinterpret_cast<Function>(::dlsym(library, name));
  return slot != nullptr;
}

Result<CurlLibrary> load() {
  // Local: its symbols stay its own. Bound now: a missing one fails here, not mid-request.
  void* library = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!library) return make_error(std::string("cannot load ") + kLibrary + ": " + ::dlerror());
  CurlLibrary curl{};
  // The TLS functions come from the libraries libcurl itself loaded.
  const bool bound = bind(library, "curl_global_init", curl.global_init) &&
                     bind(library, "curl_easy_init", curl.easy_init) &&
                     bind(library, "curl_easy_setopt", curl.easy_setopt) &&
                     bind(library, "curl_easy_perform", curl.easy_perform) &&
                     bind(library, "curl_easy_getinfo", curl.easy_getinfo) &&
                     bind(library, "curl_easy_cleanup", curl.easy_cleanup) &&
                     bind(library, "curl_easy_strerror", curl.easy_strerror) &&
                     bind(library, "curl_slist_append", curl.slist_append) &&
                     bind(library, "curl_slist_free_all", curl.slist_free_all) &&
                     bind(library, "BIO_new_mem_buf", curl.bio_new_mem_buf) &&
                     bind(library, "BIO_free", curl.bio_free) &&
                     bind(library, "PEM_read_bio_X509", curl.pem_read_bio_x509) &&
                     bind(library, "X509_free", curl.x509_free) &&
                     bind(library, "ERR_clear_error", curl.err_clear_error) &&
                     bind(library, "SSL_CTX_get_cert_store", curl.ssl_ctx_get_cert_store) &&
                     bind(library, "X509_STORE_add_cert", curl.x509_store_add_cert);
  if (!bound) return make_error(std::string(kLibrary) + " lacks a function: " + ::dlerror());
  if (curl.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    return make_error(std::string("cannot initialise ") + kLibrary);
  }
  // Never unloaded: its global state lives until the process ends.
  return curl;
}

}  // namespace

Result<const CurlLibrary*> curl_library() {
  static const Result<CurlLibrary> loaded = load();
  if (!loaded) return loaded.error();
  return &*loaded;
}

}  // namespace dovra::http
