#include "support/http/curl_library.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace dovra::http {
namespace {

bool curl_is_loaded() {
  void* library = ::dlopen("libcurl.so.4", RTLD_LAZY | RTLD_NOLOAD);
  if (library) ::dlclose(library);
  return library != nullptr;
}

// Each test runs in a process of its own, so this one sees the process as it started.
TEST(CurlLibrary, IsLoadedByTheFirstRequestAndNotBefore) {
  ASSERT_FALSE(curl_is_loaded()) << "a program using the HTTP client must not start with libcurl";
  auto first = curl_library();
  ASSERT_TRUE(first.ok()) << first.error().message;
  EXPECT_TRUE(curl_is_loaded());
  auto again = curl_library();
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*first, *again);
  // What the TLS part binds comes from the OpenSSL libcurl brought along.
  EXPECT_NE((*first)->ssl_ctx_get_cert_store, nullptr);
}

}  // namespace
}  // namespace dovra::http
